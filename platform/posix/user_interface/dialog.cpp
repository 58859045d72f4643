// Modal dialogs: a dialog template becomes a window of the window table
// with one control per template item, and its procedure gets the messages
// it gets on Windows (WM_INITDIALOG with the creation parameter, then a
// WM_COMMAND per button press) until it calls EndDialog. The button
// presses come from the terminal (terminal_dialog.cpp), from a directory
// chooser on the desktop (desktop_dialog.cpp) or, in tests, from a
// scripted session.
//
// The user sees and gives host paths: the edit field's DOS path is shown
// as the host path it names, and an answer that is a host path (starting
// with / or ~) is put into the field as the DOS path of exactly that
// directory. A DOS answer goes in as the field takes any text put into it
// (an upper-case field upper-cases it). A message box that the dialog
// shows about the answer names it as the user gave it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>

#include "platform/dialog_templates.h"
#include "platform/platform.h"
#include "platform/posix/user_interface/codepage.h"
#include "platform/posix/user_interface/desktop_dialog.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/processes/run_signals.h"
#include "platform/posix/seam_state.h"
#include "platform/posix/user_interface/system_log.h"
#include "platform/posix/user_interface/terminal_dialog.h"
#include "platform/posix/user_interface/user_interface.h"
#include "platform/posix/user_interface/user_language.h"
#include "platform/posix/messages/window_table.h"

namespace platform {
namespace {

using posix::Window;

// Dialog units to pixels. The base units are those of an 8-point MS Sans
// Serif dialog on a VGA screen, 6 x 12 pixels: x pixels = units * 6 / 4,
// y pixels = units * 12 / 8, rounded. Around the client area the modal
// frame is one pixel wide and the caption bar 18 pixels high, so a dialog
// of 187 x 104 units is a window of 283 x 176 pixels.
const int kBaseUnitX = 6;
const int kBaseUnitY = 12;
const int kFrame = 1;
const int kCaptionHeight = 18;

int MulDiv(int value, int numerator, int denominator) {
    long long product = static_cast<long long>(value) * numerator;
    long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}
int PixelsX(int units) { return MulDiv(units, kBaseUnitX, 4); }
int PixelsY(int units) { return MulDiv(units, kBaseUnitY, 8); }

const unsigned kPrimaryLanguageMask = 0x3FF;
const unsigned kEnglish = 0x09;

// The program's templates stand in the table it links in, a name in one
// or more languages: the one in the user's language, else the English
// one, else the first.
const DialogTemplate* FindTemplate(const char* name) {
    if (name == nullptr || kProgramDialogs == nullptr) return nullptr;
    unsigned user = posix::UserPrimaryLanguage();
    const DialogTemplate* first = nullptr;
    const DialogTemplate* english = nullptr;
    for (const DialogTemplate* const* t = kProgramDialogs; *t != nullptr; ++t) {
        if (std::strcmp(name, (*t)->name) != 0) continue;
        unsigned primary = (*t)->language & kPrimaryLanguageMask;
        if (user != 0 && primary == user) return *t;
        if (first == nullptr) first = *t;
        if (english == nullptr && primary == kEnglish) english = *t;
    }
    return english != nullptr ? english : first;
}

HWND CreateDialogWindows(const DialogTemplate& tpl, HWND owner, DLGPROC proc) {
    Window dialog;
    dialog.owner = owner;
    dialog.className = "#32770";  // the standard dialog class
    dialog.text = posix::Cp1252ToUtf8(tpl.caption);
    dialog.style = tpl.style;
    dialog.dialogProc = proc;
    int left = PixelsX(tpl.x);
    int top = PixelsY(tpl.y);
    dialog.rect = RECT{left, top, left + PixelsX(tpl.width) + 2 * kFrame,
                       top + PixelsY(tpl.height) + kCaptionHeight + 2 * kFrame};
    HWND handle = posix::AddWindow(dialog);

    int clientLeft = left + kFrame;
    int clientTop = top + kFrame + kCaptionHeight;
    std::vector<HWND> controls;
    for (int i = 0; i < tpl.controlCount; ++i) {
        const DialogControlTemplate& item = tpl.controls[i];
        Window control;
        control.owner = handle;
        control.isControl = true;
        control.id = item.id;
        control.className = item.className;
        control.text = posix::Cp1252ToUtf8(item.text);
        control.style = item.style;
        int x = clientLeft + PixelsX(item.x);
        int y = clientTop + PixelsY(item.y);
        control.rect = RECT{x, y, x + PixelsX(item.width), y + PixelsY(item.height)};
        controls.push_back(posix::AddWindow(control));
    }
    posix::FindWindow(handle)->controls = controls;
    return handle;
}

HWND FirstTabStop(HWND dialog) {
    Window* w = posix::FindWindow(dialog);
    if (w == nullptr) return nullptr;
    for (HWND control : w->controls) {
        Window* c = posix::FindWindow(control);
        if (c != nullptr && (c->style & kStyleTabStop) != 0) return control;
    }
    return nullptr;
}

// The edit control of a dialog: the one the terminal line stands for.
Window* EditControl(HWND dialog) {
    Window* w = posix::FindWindow(dialog);
    if (w == nullptr) return nullptr;
    for (HWND control : w->controls) {
        Window* c = posix::FindWindow(control);
        if (c != nullptr && c->className == "EDIT") return c;
    }
    return nullptr;
}

bool Ended(HWND dialog) {
    Window* w = posix::FindWindow(dialog);
    return w == nullptr || w->ended;
}

// A button press, as the dialog manager reports it: WM_COMMAND with the
// button's identifier and the button's handle.
void Press(HWND dialog, DLGPROC proc, int command) {
    Window* button = posix::FindControl(dialog, command);
    LPARAM lParam = button != nullptr ? reinterpret_cast<LPARAM>(button->handle) : 0;
    proc(dialog, WM_COMMAND, static_cast<WPARAM>(command), lParam);
}

bool FocusOnEdit(HWND dialog) {
    Window* edit = EditControl(dialog);
    return edit != nullptr && posix::FocusWindow() == edit->handle;
}

void RunScripted(HWND dialog, DLGPROC proc, const std::vector<seams::DialogAction>& actions,
                 seams::ShownDialog* shown) {
    for (const seams::DialogAction& action : actions) {
        if (Ended(dialog)) break;
        Window* edit = EditControl(dialog);
        if (edit != nullptr && action.setsText) edit->text = action.text;
        shown->textAtAction.push_back(edit != nullptr ? edit->text : std::string());
        Press(dialog, proc, action.command);
        if (!Ended(dialog)) shown->focusOnEditAfter.push_back(FocusOnEdit(dialog));
    }
    // Actions used up while the dialog is open: end of input.
    if (!Ended(dialog)) Press(dialog, proc, IDCANCEL);
}

// The text an edit control holds once text is put into it: an upper-case
// field (ES_UPPERCASE) upper-cases it, as the Windows edit control does
// (only ASCII letters, as the rest of the layer folds only ASCII case).
std::string AsFieldTakesIt(const Window& field, const std::string& text) {
    std::string held = text;
    if (field.className == "EDIT" && (field.style & kStyleUpperCase) != 0)
        for (char& c : held) c = AsciiUpper(c);
    return held;
}

// The edit field as the user sees it: what they answered last, as long as
// the field still holds what that answer became; otherwise the host path
// of the field's DOS path (or the DOS path, when it names no host path).
class ShownLine {
public:
    std::string Shown(const std::string& fieldText) const {
        if (answered_ && fieldText == field_) return shown_;
        std::string host;
        if (!fieldText.empty() && posix::HostPathFor(fieldText.c_str(), &host)) return host;
        return fieldText;
    }

    // The text of the field for an answer.
    std::string Take(const std::string& answer, const Window& field) {
        answered_ = true;
        shown_ = answer;
        hostAnswer_ = false;
        field_ = FieldTextOf(answer, field, &hostAnswer_);
        return field_;
    }

    // A message about the last answer, naming it as the user gave it: the
    // DOS path that a host answer became is replaced by that answer.
    // Messages name paths as ShownPath shows them (the host path, escaped),
    // and so does the answer here.
    std::string InUsersTerms(const std::string& message) const {
        if (!answered_ || !hostAnswer_ || field_.empty()) return message;
        std::string named = Shown(field_.c_str(), ShownPath);
        size_t at = message.find(named);
        if (at == std::string::npos) {
            named = field_;
            at = message.find(named);
        }
        if (at == std::string::npos) return message;
        return message.substr(0, at) + Shown(shown_.c_str(), ShownText) + message.substr(at + named.size());
    }

private:
    static std::string Shown(const char* text, int (*escape)(const char*, char*, int)) {
        std::vector<char> buffer(4 * std::strlen(text) + 4 * kPathCapacity + 1);
        escape(text, buffer.data(), static_cast<int>(buffer.size()));
        return buffer.data();
    }

    static std::string FieldTextOf(const std::string& answer, const Window& field, bool* hostAnswer) {
        std::string host = answer;
        if (host == "~" || host.compare(0, 2, "~/") == 0) {
            const char* home = std::getenv("HOME");
            if (home == nullptr || home[0] != '/') return std::string();
            host = home + host.substr(1);
        }
        if (host.empty() || host[0] != '/') return AsFieldTakesIt(field, answer);
        *hostAnswer = true;
        // The DOS path must name this very directory: where another name
        // differs from it only in case, an upper-case DOS name names
        // neither, and the answer is refused as no valid directory (an
        // empty field) rather than taken for another one.
        std::string dos, back;
        struct stat given, named;
        if (stat(host.c_str(), &given) != 0 || !posix::DosPathFor(host, &dos) ||
            dos.size() > posix::kEditLineMaxBytes ||
            !posix::HostPathFor(dos.c_str(), &back) || stat(back.c_str(), &named) != 0 ||
            given.st_dev != named.st_dev || given.st_ino != named.st_ino)
            return std::string();
        return dos;
    }

    bool answered_ = false;
    bool hostAnswer_ = false;  // the last answer was a host path
    std::string shown_;
    std::string field_;
};

// The dialog open in the terminal or on the desktop, and its line: there
// is only ever one at a time.
HWND gOpenDialog = nullptr;
const ShownLine* gOpenLine = nullptr;

class OpenLine {
public:
    OpenLine(HWND dialog, const ShownLine* line) {
        gOpenDialog = dialog;
        gOpenLine = line;
    }
    ~OpenLine() {
        gOpenDialog = nullptr;
        gOpenLine = nullptr;
    }
};

void RunInTerminal(HWND dialog, DLGPROC proc, posix::TerminalDialog* terminal) {
    ShownLine line;
    OpenLine open(dialog, &line);
    while (!Ended(dialog) && !posix::EndRequested()) {
        Window* edit = EditControl(dialog);
        std::string text = line.Shown(edit != nullptr ? edit->text : std::string());
        int command = terminal->Edit(&text);
        if (command == IDOK) {
            if (Window* e = EditControl(dialog)) e->text = line.Take(text, *e);
        }
        Press(dialog, proc, command);
    }
    // An ending signal (also one that came while a message box of the
    // dialog was open) ends the dialog as Cancel, pressed once; the run
    // ends after it.
    if (!Ended(dialog)) Press(dialog, proc, IDCANCEL);
}

// The dialog's question: the text of its static controls, without the
// colon that leads to the field.
std::string Question(HWND dialog) {
    std::string question;
    Window* w = posix::FindWindow(dialog);
    if (w == nullptr) return question;
    for (HWND control : w->controls) {
        Window* c = posix::FindWindow(control);
        if (c == nullptr || c->className != "STATIC" || c->text.empty()) continue;
        if (!question.empty()) question += ' ';
        question += c->text;
    }
    while (!question.empty() && (question.back() == ':' || question.back() == ' ')) question.pop_back();
    return question;
}

// Where the chooser opens first: the home directory. The field's default,
// the Windows directory, is the loader's private directory (its lock and
// profile files), no place a user would choose.
std::string FirstPlace() {
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? std::string(home) : std::string();
}

// On the desktop the edit field is a directory chooser, titled with the
// caption and the question: each chosen directory is an OK with that host
// path, Cancel or a closed chooser is Cancel. After a refused answer it
// opens where that answer was.
void RunOnDesktop(HWND dialog, DLGPROC proc, const std::string& caption) {
    ShownLine line;
    OpenLine open(dialog, &line);
    std::string question = Question(dialog);
    std::string title = question.empty() ? caption : caption + " - " + question;
    bool first = true;
    while (!Ended(dialog) && !posix::EndRequested()) {
        Window* edit = EditControl(dialog);
        std::string start = line.Shown(edit != nullptr ? edit->text : std::string());
        if (first) start = FirstPlace();
        first = false;
        std::string chosen;
        if (posix::DesktopChooseDirectory(title, start, &chosen) != posix::ChooserAnswer::Chosen) break;
        if (Window* e = EditControl(dialog)) e->text = line.Take(chosen, *e);
        Press(dialog, proc, IDOK);
    }
    if (!Ended(dialog)) Press(dialog, proc, IDCANCEL);
}

}  // namespace

namespace posix {

std::string InUsersTerms(HWND owner, const char* text) {
    std::string message = text != nullptr ? text : "";
    if (owner == nullptr || owner != gOpenDialog || gOpenLine == nullptr) return message;
    return gOpenLine->InUsersTerms(message);
}

}  // namespace posix

DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE) {
    if (seams::state::ProcInstanceFails()) return nullptr;
    return proc;  // a procedure is callable as it is
}

void FreeProcInstance(DLGPROC) {}

int DialogBoxParam(HINSTANCE, const char* templateName, HWND owner, DLGPROC proc, LPARAM param) {
    posix::ErrnoKept keep;
    const DialogTemplate* tpl = FindTemplate(templateName);
    if (tpl == nullptr || proc == nullptr) {
        std::fprintf(stderr, "loader: no dialog template \"%s\"\n", templateName ? templateName : "");
        return -1;
    }
    if (seams::state::DialogCreationFails()) return -1;

    std::vector<seams::DialogAction> actions;
    bool scripted = seams::state::TakeScriptedDialog(&actions);
    // Once an ending signal has arrived nothing is asked: the dialog goes
    // straight to Cancel.
    bool ending = !scripted && posix::EndRequested();
    posix::UserInterface where = posix::TheUserInterface();
    bool desktop = !scripted && where == posix::UserInterface::Desktop;
    posix::TerminalDialog terminal;
    if (!scripted && !ending && !desktop) {
        if (where != posix::UserInterface::Terminal || !isatty(STDIN_FILENO)) {
            // Nobody to ask: the dialog is not shown (as standard error and
            // the system log say) and gives -1, as one that cannot be
            // created. The prompt's caller ends the run then: silently, or
            // with the report of a temporary directory that refused the
            // work directory, which the user can do something about.
            const char line[] =
                "no other directory for the temporary files can be asked for: there is no terminal on "
                "standard input and no desktop. Set TMPDIR to a directory of your own with room, or "
                "start the installation in a terminal.";
            std::fprintf(stderr, "loader: %s\n", line);
            if (where == posix::UserInterface::Nobody) posix::LogMessage("loader", line);
            return -1;
        }
        if (!terminal.Open(posix::Cp1252ToUtf8(tpl->caption))) {
            std::fprintf(stderr, "loader: the dialog %s cannot use this terminal\n", tpl->name);
            return -1;
        }
    }

    HWND dialog = CreateDialogWindows(*tpl, owner, proc);
    HWND firstTabStop = FirstTabStop(dialog);
    BOOL setFocus = proc(dialog, WM_INITDIALOG, 0, param);
    if (setFocus && !Ended(dialog)) SetFocus(firstTabStop);

    seams::ShownDialog shown;
    if (scripted) {
        shown.templateName = tpl->name;
        shown.owned = owner != nullptr;
        Window* edit = EditControl(dialog);
        shown.initialText = edit != nullptr ? edit->text : std::string();
        GetWindowRect(dialog, &shown.rect);
        shown.initialFocusOnEdit = FocusOnEdit(dialog);
        RunScripted(dialog, proc, actions, &shown);
    } else if (desktop && !ending) {
        RunOnDesktop(dialog, proc, posix::Cp1252ToUtf8(tpl->caption));
    } else {
        if (!ending) terminal.ShowTexts(*posix::FindWindow(dialog));
        RunInTerminal(dialog, proc, &terminal);
    }

    // A dialog that its procedure left open (it would not take Cancel)
    // ends as Cancel.
    Window* w = posix::FindWindow(dialog);
    int result = w != nullptr && w->ended ? w->result : IDCANCEL;
    posix::RemoveWindow(dialog);
    if (scripted) {
        shown.result = result;
        seams::state::AddShownDialog(shown);
    }
    return result;
}

BOOL EndDialog(HWND dialog, int result) {
    Window* w = posix::FindWindow(dialog);
    if (w == nullptr || w->isControl) return 0;
    w->ended = true;
    w->result = result;
    return 1;
}

void SetDlgItemText(HWND dialog, int item, const char* text) {
    Window* c = posix::FindControl(dialog, item);
    if (c == nullptr) return;
    // An upper-case edit field converts text set into it as well as typed
    // text.
    c->text = AsFieldTakesIt(*c, text != nullptr ? text : "");
}

int GetDlgItemText(HWND dialog, int item, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    Window* c = posix::FindControl(dialog, item);
    if (c == nullptr) return 0;
    // At most capacity - 1 bytes, never half a character.
    size_t length = posix::Utf8PrefixLength(c->text, static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, c->text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

HWND GetDlgItem(HWND dialog, int item) {
    Window* c = posix::FindControl(dialog, item);
    return c != nullptr ? c->handle : nullptr;
}

}  // namespace platform
