// Message boxes where the user interface goes (user_interface.h). In the
// terminal: the caption and the text on standard error; with a terminal
// on standard input the box waits for Enter (its one button, OK), and once
// an ending signal has arrived it returns at once, and an ending signal
// ends the wait. On the desktop: a window of the dialog program, and
// standard error when it cannot be shown. With nobody to show it to:
// standard error and the system log.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/processes/run_signals.h"
#include "platform/posix/user_interface/desktop_dialog.h"
#include "platform/posix/seam_state.h"
#include "platform/posix/user_interface/system_log.h"
#include "platform/posix/user_interface/terminal_wait.h"
#include "platform/posix/user_interface/user_interface.h"

namespace platform {
namespace {

// Reads the terminal up to the end of a line. Byte by byte, straight from
// the descriptor: nothing typed after the line is taken from whoever reads
// the terminal next (the dialog's line editor).
void WaitForEnter() {
    for (;;) {
        if (posix::WaitForTerminal(STDIN_FILENO, -1, -1) == posix::TerminalWait::End) return;
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            if (c == '\n') return;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;  // end of input, or the terminal has gone away
    }
}

}  // namespace

int MessageBox(HWND owner, const char* shownText, const char* caption, UINT style) {
    posix::ErrnoKept keep;
    std::string message = posix::InUsersTerms(owner, shownText);
    const char* text = message.c_str();
    if (seams::state::RecordingMessageBoxes()) {
        seams::state::AddShownMessageBox({owner != nullptr, text, caption, style});
        return IDOK;
    }
    posix::UserInterface where = posix::TheUserInterface();
    if (where == posix::UserInterface::Desktop && !posix::EndRequested() &&
        posix::DesktopMessageBox(text, caption, style))
        return IDOK;
    if (where == posix::UserInterface::Nobody) posix::LogMessage(caption, text);
    // The layer's code page is UTF-8: the bytes go out as they are.
    size_t length = std::strlen(text);
    std::fprintf(stderr, "\n[%s]\n%s%s", caption, text,
                 (length > 0 && text[length - 1] == '\n') ? "" : "\n");
    if (where == posix::UserInterface::Terminal && isatty(STDIN_FILENO) && !posix::EndRequested()) {
        std::fputs("[ OK ] (press Enter)", stderr);
        std::fflush(stderr);
        WaitForEnter();
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    return IDOK;
}

}  // namespace platform
