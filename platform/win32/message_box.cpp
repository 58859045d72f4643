// Message boxes: the real one, modal to its owner.
#include "platform/win32/win32.h"

namespace platform {

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    return ::MessageBoxA(win32::Real(owner), text, caption, style);
}

}  // namespace platform
