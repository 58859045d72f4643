// The windows of the POSIX layer: one table of every window the program
// has, top-level windows and the controls of dialogs alike, with their
// rectangles in screen pixels. Handles are numbers that are never reused,
// so a handle of a destroyed window is simply not found.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace posix {

struct Window {
    HWND handle = nullptr;
    HWND owner = nullptr;   // the owner of a top-level window, the dialog of a control
    bool isControl = false;
    int id = 0;             // control identifier
    std::string className;
    std::string text;       // in the layer's code page (UTF-8)
    unsigned long style = 0;
    RECT rect = {0, 0, 0, 0};
    std::vector<HWND> controls;  // a dialog's controls, in template order

    // A window made by CreateWindow: its class's procedure.
    WNDPROC windowProc = nullptr;

    // A dialog's state while it runs.
    DLGPROC dialogProc = nullptr;
    bool ended = false;
    int result = 0;
};

// Adds a window (its handle is assigned here) and returns its handle.
HWND AddWindow(Window window);

// The window of a handle, or null.
Window* FindWindow(HWND handle);

// Removes a window and, for a dialog, its controls. Unknown handles are
// ignored.
void RemoveWindow(HWND handle);

// The control of a dialog with an identifier, or null.
Window* FindControl(HWND dialog, int id);

// The window that has the focus (null when none has it), and setting it.
HWND FocusWindow();
void SetFocusWindow(HWND handle);

// Every window's handle, oldest first.
std::vector<HWND> AllWindows();

// Removes every window (tests start from an empty table).
void RemoveAllWindows();

}  // namespace posix
}  // namespace platform
