// A dialog in the terminal: its caption, static texts and buttons are
// printed on standard error, and its edit field is one editable line
// (libedit) on the terminal of standard input.
//
// The dialog answers signals itself, never passing one on to anyone else:
// an ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...) puts the terminal back and
// ends the line as Cancel; Ctrl-Z puts the terminal back and stops this
// process; continuing puts the editor's mode back and redraws the line, as
// a window resize redraws it.
#pragma once

#include <string>

#include "platform/path_lengths.h"
#include "platform/posix/messages/window_table.h"

typedef struct editline EditLine;

namespace platform {
namespace posix {

class JobSignals;

class TerminalDialog {
public:
    TerminalDialog() = default;
    ~TerminalDialog();
    TerminalDialog(const TerminalDialog&) = delete;
    TerminalDialog& operator=(const TerminalDialog&) = delete;

    // Starts the line editor; false when it cannot run on this terminal.
    bool Open(const std::string& caption);

    // Prints the caption, the static texts and the buttons of the dialog.
    void ShowTexts(const Window& dialog);

    // Edits the line, pre-filled with *text. Enter gives IDOK with the
    // line in *text; Escape, end of input or an ending signal gives
    // IDCANCEL (at once when the signal came before).
    int Edit(std::string* text);

    // Reads one key for the line editor (its read function).
    int ReadKey(wchar_t* key);

private:
    int ReadByte();
    bool ByteWaiting(int milliseconds);
    bool WaitForKey(int milliseconds);
    void AnswerJobSignals();
    size_t LineBytes();
    bool HostPathLine();

    EditLine* editLine_ = nullptr;
    JobSignals* jobs_ = nullptr;  // while a line is edited
    void* locale_ = nullptr;       // the UTF-8 locale used while the dialog is open
    void* savedLocale_ = nullptr;  // the thread's locale before
    std::string caption_;
    std::u32string prefill_;      // the text the line starts with
    size_t prefillAt_ = 0;        // how much of it the editor has read
    std::string pending_;         // bytes read ahead, to be read again first
    int sequenceLeft_ = 0;        // bytes of an escape sequence still to pass through
    bool inControlSequence_ = false;
};

// Most bytes the edit line takes: what the dialog's text buffer, a Windows
// path buffer, holds beside its terminating zero.
const size_t kEditLineMaxBytes = kWindowsPathBuffer - 1;

}  // namespace posix
}  // namespace platform
