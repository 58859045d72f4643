// The window table (window_table.h).
#include "platform/posix/messages/window_table.h"

#include <cstdint>

namespace platform {
namespace posix {
namespace {

struct Table {
    std::map<uintptr_t, Window> windows;
    // Starts at 1 because handle 0 would be the null HWND. RemoveAllWindows leaves the counter
    // alone, so handles given out before it stay unknown.
    uintptr_t nextHandle = 1;
    HWND focus = nullptr;
};

Table& T() {
    static Table table;
    return table;
}

uintptr_t Key(HWND handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

HWND AddWindow(Window window) {
    uintptr_t key = T().nextHandle++;
    window.handle = reinterpret_cast<HWND>(key);
    // Keys only grow, so the map's order is the order of creation, which AllWindows relies on. Map
    // nodes stay put, so a pointer from FindWindow survives later additions until its own window
    // is removed.
    T().windows[key] = window;
    return window.handle;
}

Window* FindWindow(HWND handle) {
    if (handle == nullptr) return nullptr;
    auto it = T().windows.find(Key(handle));
    return it == T().windows.end() ? nullptr : &it->second;
}

void RemoveWindow(HWND handle) {
    Window* window = FindWindow(handle);
    if (window == nullptr) return;
    std::vector<HWND> controls = window->controls;
    for (HWND control : controls) RemoveWindow(control);
    // The controls went first, each through this same check, so focus on a control of the dialog
    // is cleared too.
    if (T().focus == handle) T().focus = nullptr;
    T().windows.erase(Key(handle));
}

Window* FindControl(HWND dialog, int id) {
    Window* window = FindWindow(dialog);
    if (window == nullptr) return nullptr;
    for (HWND control : window->controls) {
        Window* c = FindWindow(control);
        // A control removed on its own stays in the dialog's list, hence the null check. Among
        // equal identifiers the first in the list wins.
        if (c != nullptr && c->id == id) return c;
    }
    return nullptr;
}

HWND FocusWindow() { return T().focus; }
void SetFocusWindow(HWND handle) { T().focus = handle; }

std::vector<HWND> AllWindows() {
    std::vector<HWND> handles;
    for (const auto& entry : T().windows) handles.push_back(entry.second.handle);
    return handles;
}

void RemoveAllWindows() {
    T().windows.clear();
    T().focus = nullptr;
}

}  // namespace posix
}  // namespace platform
