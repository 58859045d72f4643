// Message boxes in the terminal: the caption and the text on standard
// error. With a terminal on standard input the box waits for Enter (its
// one button, OK); without one it returns at once.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/seam_state.h"

namespace platform {

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    if (seams::state::RecordingMessageBoxes()) {
        seams::state::AddShownMessageBox({owner != nullptr, text, caption, style});
        return IDOK;
    }
    // The layer's code page is UTF-8: the bytes go out as they are.
    size_t length = std::strlen(text);
    std::fprintf(stderr, "\n[%s]\n%s%s", caption, text,
                 (length > 0 && text[length - 1] == '\n') ? "" : "\n");
    if (isatty(STDIN_FILENO)) {
        std::fputs("[ OK ] (press Enter)", stderr);
        std::fflush(stderr);
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    return IDOK;
}

}  // namespace platform
