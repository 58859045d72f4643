// Window classes, the windows made from them, their placement and the
// focus. The windows are never shown: they exist to receive the loader's
// messages and timer ticks and to own its dialog; the screen is the one the
// dialog is centred on.
#include <cstring>
#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/posix/messages/message_queue.h"
#include "platform/posix/seam_state.h"
#include "platform/posix/messages/window_table.h"

namespace platform {
namespace posix {
namespace {

// Class names compare without regard to ASCII case, as on Windows.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            char x = AsciiUpper(a[i]);
            char y = AsciiUpper(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

std::map<std::string, WNDCLASS, CaseLess>& Classes() {
    static std::map<std::string, WNDCLASS, CaseLess> classes;
    return classes;
}

// Distinct non-zero handles for the stock objects the layer hands out;
// nothing is ever drawn with them.
GdiObjectTag* StockHandle(int index) {
    static char objects[32];
    if (index < 0 || index >= static_cast<int>(sizeof objects)) return nullptr;
    return reinterpret_cast<GdiObjectTag*>(&objects[index]);
}

}  // namespace

void ForgetWindowClasses() { Classes().clear(); }

}  // namespace posix

int RegisterClass(const WNDCLASS* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpszClassName[0] == '\0' || windowClass->lpfnWndProc == nullptr)
        return 0;
    auto& classes = posix::Classes();
    if (classes.count(windowClass->lpszClassName) != 0) return 0;  // already registered
    classes[windowClass->lpszClassName] = *windowClass;
    return static_cast<int>(classes.size());  // an atom: any nonzero number
}

HWND CreateWindow(const char* className, const char* windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU, HINSTANCE, void* param) {
    if (className == nullptr) return nullptr;
    auto it = posix::Classes().find(className);
    if (it == posix::Classes().end()) return nullptr;
    if (parent != nullptr && posix::FindWindow(parent) == nullptr) return nullptr;

    posix::Window window;
    window.owner = parent;
    window.className = it->second.lpszClassName;
    window.text = windowName != nullptr ? windowName : "";
    window.style = style;
    window.rect = RECT{x, y, x + width, y + height};
    window.windowProc = it->second.lpfnWndProc;
    HWND handle = posix::AddWindow(window);

    // WM_CREATE arrives before CreateWindow returns; -1 refuses the window.
    LRESULT created = window.windowProc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(param));
    if (created == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    return posix::FindWindow(handle) != nullptr ? handle : nullptr;
}

BOOL DestroyWindow(HWND window) {
    posix::Window* w = posix::FindWindow(window);
    if (w == nullptr || w->isControl) return 0;
    WNDPROC proc = w->windowProc;
    // Timers and posted messages of a destroyed window never arrive.
    posix::KillWindowTimers(window);
    if (proc != nullptr) proc(window, WM_DESTROY, 0, 0);
    posix::DropPostedMessages(window);
    posix::KillWindowTimers(window);
    posix::RemoveWindow(window);
    return 1;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
    // Closing a window destroys it; nothing else needs doing for a window
    // that is never shown.
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
    // Only the system's cursors exist, and only the arrow is asked for.
    if (instance != nullptr || name != IDC_ARROW) return nullptr;
    return posix::StockHandle(31);
}

HGDIOBJ GetStockObject(int object) { return posix::StockHandle(object); }

int GetSystemMetrics(int index) {
    int width = 0;
    int height = 0;
    seams::state::ScreenSize(&width, &height);
    if (index == SM_CXSCREEN) return width;
    if (index == SM_CYSCREEN) return height;
    return 0;
}

uintptr_t GetWindowWord(HWND window, int index) {
    posix::Window* w = posix::FindWindow(window);
    if (w == nullptr) return 0;
    if (index == GWW_HWNDPARENT) return reinterpret_cast<uintptr_t>(w->owner);
    return 0;
}

BOOL IsWindow(HWND window) { return posix::FindWindow(window) != nullptr; }

void GetWindowRect(HWND window, RECT* rect) {
    posix::Window* w = posix::FindWindow(window);
    *rect = w != nullptr ? w->rect : RECT{0, 0, 0, 0};
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    posix::Window* w = posix::FindWindow(window);
    if (w == nullptr) return 0;
    int dx = x - w->rect.left;
    int dy = y - w->rect.top;
    w->rect = RECT{x, y, x + width, y + height};
    // A dialog's controls move with it.
    for (HWND control : w->controls) {
        if (posix::Window* c = posix::FindWindow(control)) {
            c->rect.left += dx;
            c->rect.right += dx;
            c->rect.top += dy;
            c->rect.bottom += dy;
        }
    }
    return 1;
}

HWND SetFocus(HWND window) {
    HWND previous = posix::FocusWindow();
    if (posix::FindWindow(window) != nullptr) posix::SetFocusWindow(window);
    return previous;
}

}  // namespace platform
