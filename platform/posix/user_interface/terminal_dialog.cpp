// The terminal realisation of a dialog, on libedit.
//
// The edit field is a libedit line in emacs mode. Its read function
// (ReadKey) is where the field's rules live: ASCII letters are upper-cased
// as they are typed (ES_UPPERCASE; only ASCII, as the rest of the layer
// folds only ASCII case; a line that starts with / or ~ is a host path and
// keeps the case it is typed in), a character that would make the line longer than
// 259 bytes is refused with a beep, and an Escape that no other byte
// follows at once is the cancel key, not the start of a key sequence such
// as an arrow key. The pre-filled text comes out of the read function
// ahead of the keys, past these rules, so it keeps its case.
//
// Signals are the dialog's own business (libedit's signal handling is off:
// it passes each signal on to the whole process group). The read function
// waits for a key, an ending signal or a job-control signal; the last are
// answered there, between keys, where the editor can be called safely.
#include "platform/posix/user_interface/terminal_dialog.h"

#include <histedit.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/user_interface/codepage.h"
#include "platform/posix/processes/run_signals.h"
#include "platform/posix/seam_state.h"
#include "platform/posix/user_interface/terminal_wait.h"

namespace platform {
namespace posix {
namespace {

const int kEscape = 0x1B;
// How long an Escape waits for the rest of a key sequence. Terminals send a
// sequence in one write, so its bytes are there at once.
// A key that sends a sequence (an arrow: ESC [ D) may reach us in pieces, over
// a slow line more than a few milliseconds apart; an Escape is only taken as
// Cancel when nothing that continues a sequence follows within this time.
const int kEscapeSequenceWaitMs = 300;

char kPrompt[] = "> ";
char* Prompt(EditLine*) { return kPrompt; }

int ReadKeyFunction(EditLine* el, wchar_t* key) {
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    return static_cast<TerminalDialog*>(data)->ReadKey(key);
}

bool IsPrintable(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

}  // namespace

TerminalDialog::~TerminalDialog() {
    if (editLine_ != nullptr) el_end(editLine_);
    if (locale_ != nullptr) {
        uselocale(static_cast<locale_t>(savedLocale_));
        freelocale(static_cast<locale_t>(locale_));
    }
}

bool TerminalDialog::Open(const std::string& caption) {
    caption_ = caption;
    // The layer's code page is UTF-8; the editor shows and measures
    // characters by the thread's locale.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) {
        locale_ = utf8;
        savedLocale_ = uselocale(utf8);
    }
    editLine_ = el_init("loader", stdin, stderr, stderr);
    if (editLine_ == nullptr) return false;
    el_set(editLine_, EL_CLIENTDATA, static_cast<void*>(this));
    el_set(editLine_, EL_EDITOR, "emacs");
    el_set(editLine_, EL_SIGNAL, 0);  // signals are answered in ReadKey
    el_set(editLine_, EL_PROMPT, Prompt);
    el_wset(editLine_, EL_GETCFN, ReadKeyFunction);
    // Tab moves between controls on Windows; it never enters the field.
    el_set(editLine_, EL_BIND, "^I", "ed-unassigned", static_cast<char*>(nullptr));
    el_set(editLine_, EL_BIND, "^V", "ed-quoted-insert", static_cast<char*>(nullptr));
    return true;
}

void TerminalDialog::ShowTexts(const Window& dialog) {
    std::fprintf(stderr, "\n[%s]\n", caption_.c_str());
    std::string buttons;
    for (HWND handle : dialog.controls) {
        const Window* c = FindWindow(handle);
        if (c == nullptr) continue;
        if (c->className == "STATIC") std::fprintf(stderr, "%s\n", c->text.c_str());
        if (c->className == "BUTTON") {
            // The default push button answers Enter; IDCANCEL answers Escape.
            const char* key = (c->style & 0x0F) == 0x01 ? "Enter" : (c->id == IDCANCEL ? "Escape" : nullptr);
            if (key == nullptr) continue;
            if (!buttons.empty()) buttons += "   ";
            buttons += "[ " + c->text + " ] " + key;
        }
    }
    if (!buttons.empty()) std::fprintf(stderr, "%s\n", buttons.c_str());
    std::fflush(stderr);
}

int TerminalDialog::Edit(std::string* text) {
    if (EndRequested()) return IDCANCEL;
    sequenceLeft_ = 0;
    inControlSequence_ = false;
    // The pre-filled text comes first out of the read function, so the
    // editor has the terminal in its own mode before any of it shows (keys
    // typed from then on are never seen by the line discipline's canonical
    // mode). Control characters in it are quoted so that they stand for
    // themselves.
    prefill_.clear();
    prefillAt_ = 0;
    for (char32_t c : Utf8ToCodePoints(*text)) {
        if (c < 0x20 || c == 0x7F) prefill_ += U'\x16';
        prefill_ += c;
    }

    int count = 0;
    const wchar_t* line;
    {
        JobSignals jobs;
        jobs_ = &jobs;
        line = el_wgets(editLine_, &count);  // the terminal is the user's again when it returns
        jobs_ = nullptr;
    }
    if (line == nullptr || count <= 0 || EndRequested()) {
        // Escape, end of input, an ending signal, or a terminal that has
        // gone away.
        el_reset(editLine_);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        return IDCANCEL;
    }
    std::u32string typed;
    for (int i = 0; i < count; ++i) typed += static_cast<char32_t>(line[i]);
    while (!typed.empty() && (typed.back() == U'\n' || typed.back() == U'\r')) typed.pop_back();
    *text = CodePointsToUtf8(typed);
    return IDOK;
}

int TerminalDialog::ReadByte() {
    if (!pending_.empty()) {
        unsigned char byte = static_cast<unsigned char>(pending_[0]);
        pending_.erase(0, 1);
        return byte;
    }
    for (;;) {
        if (!WaitForKey(-1)) return -1;  // an ending signal
        unsigned char byte;
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -1;
    }
}

bool TerminalDialog::ByteWaiting(int milliseconds) { return WaitForKey(milliseconds); }

// True once a key can be read (or the terminal's end or fault), false on a
// timeout or an ending signal; job-control signals are answered meanwhile.
bool TerminalDialog::WaitForKey(int milliseconds) {
    for (;;) {
        TerminalWait got = WaitForTerminal(STDIN_FILENO, milliseconds, jobs_ != nullptr ? jobs_->Fd() : -1);
        if (got == TerminalWait::JobSignal) {
            // Ctrl-Z in the middle of a key sequence waits the whole time
            // again for the rest of it.
            AnswerJobSignals();
            continue;
        }
        return got == TerminalWait::Input;
    }
}

void TerminalDialog::AnswerJobSignals() {
    unsigned noted = jobs_->Take();
    if ((noted & JobSignals::kStop) != 0) {
        // The user's terminal modes back before the shell takes the
        // terminal, and the shell's messages below the line.
        el_set(editLine_, EL_PREP_TERM, 0);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        jobs_->StopNow();
        // Continued; or never stopped, and the editor's mode is wanted all
        // the same.
        noted |= JobSignals::kContinue | jobs_->Take();
    }
    if ((noted & JobSignals::kContinue) != 0) {
        // Whatever the terminal was left in while stopped (a stop from
        // outside, a shell that keeps no modes): the user's modes are put
        // back, and the editor's mode is made anew from the terminal as it
        // is then (an stty run meanwhile counts).
        el_set(editLine_, EL_PREP_TERM, 0);
        el_set(editLine_, EL_PREP_TERM, 1);
    }
    if ((noted & JobSignals::kResize) != 0) el_resize(editLine_);
    if ((noted & (JobSignals::kContinue | JobSignals::kResize)) != 0) {
        // The line again from the start of the terminal line the cursor is on.
        std::fputc('\r', stderr);
        el_set(editLine_, EL_REFRESH);
        std::fflush(stderr);
    }
}

bool TerminalDialog::HostPathLine() {
    const LineInfoW* info = el_wline(editLine_);
    return info->buffer < info->lastchar && (info->buffer[0] == L'/' || info->buffer[0] == L'~');
}

size_t TerminalDialog::LineBytes() {
    const LineInfoW* info = el_wline(editLine_);
    size_t bytes = 0;
    for (const wchar_t* p = info->buffer; p < info->lastchar; ++p)
        bytes += Utf8Length(static_cast<char32_t>(*p));
    return bytes;
}

int TerminalDialog::ReadKey(wchar_t* key) {
    if (prefillAt_ < prefill_.size()) {
        *key = static_cast<wchar_t>(prefill_[prefillAt_++]);
        return 1;
    }
    for (;;) {
        int byte = ReadByte();
        if (byte < 0) return 0;  // end of input

        // The rest of a key sequence passes untouched.
        if (inControlSequence_) {
            if (byte >= 0x40 && byte <= 0x7E) inControlSequence_ = false;
            *key = static_cast<wchar_t>(byte);
            return 1;
        }
        if (sequenceLeft_ > 0) {
            --sequenceLeft_;
            if (byte == '[') inControlSequence_ = true;  // ESC [ ... final byte
            else if (byte == 'O') sequenceLeft_ = 1;     // ESC O x
            *key = static_cast<wchar_t>(byte);
            return 1;
        }
        if (byte == kEscape) {
            // Escape alone, or followed by anything but the start of a
            // sequence (ESC [ or ESC O), is Cancel.
            if (pending_.empty() && !ByteWaiting(seams::state::EscapeSequenceWaitMs(kEscapeSequenceWaitMs)))
                return 0;
            int next = ReadByte();
            if (next != '[' && next != 'O') return 0;
            pending_.push_back(static_cast<char>(next));
            sequenceLeft_ = 1;
            *key = static_cast<wchar_t>(byte);
            return 1;
        }

        // One character, UTF-8 from the terminal. A byte that starts no
        // sequence, or a sequence cut short by a byte that cannot continue
        // it, gives U+FFFD; that byte is read again as a key of its own.
        std::string bytes(1, static_cast<char>(byte));
        size_t length = Utf8SequenceLength(static_cast<unsigned char>(byte));
        while (bytes.size() < length) {
            int next = ReadByte();
            if (next < 0) return 0;
            if ((next & 0xC0) != 0x80) {
                pending_.push_back(static_cast<char>(next));
                break;
            }
            bytes += static_cast<char>(next);
        }
        char32_t c = Utf8ToCodePoints(bytes)[0];
        if (c >= U'a' && c <= U'z' && !HostPathLine()) c = c - U'a' + U'A';
        if (IsPrintable(c) && LineBytes() + Utf8Length(c) > kEditLineMaxBytes) {
            el_beep(editLine_);
            continue;
        }
        *key = static_cast<wchar_t>(c);
        return 1;
    }
}

}  // namespace posix
}  // namespace platform
