// The loader's entry: one hidden window and the message loop that runs the
// whole installation (see window_proc.cpp for the sequence).
#include <cstring>

#include "loader/driver.h"
#include "loader/loader.h"
#include "platform/entry.h"

using namespace platform;

const char kLoaderClassName[] = "ZefLoader";

extern "C" int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, char*, int) {
    std::memset(&gContext, 0, sizeof gContext);
    hInst = hInstance;

    // A command of the package's own (--list, --extract DIR, ...) runs
    // instead of the installation: no window, no setup program.
    char directory[kPathCapacity];
    int command = GetPackageCommand(directory, sizeof directory);
    if (command != PACKAGE_RUN) return RunPackageCommand(&gContext, command, directory);

    // Another loader is running: leave everything to it. It may wait for a
    // setup program that will never clear its flag, so the user is told.
    if (hPrevInstance != nullptr) {
        ReportAnotherLoader();
        return EXIT_ANOTHER_RUNNING;
    }

    WNDCLASS wc;
    wc.style = 0;
    wc.lpfnWndProc = MAINWNDPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kLoaderClassName;
    if (RegisterClass(&wc) == 0) return EXIT_NO_WORK_DIRECTORY;

    hInst = hInstance;

    // Disabled and never shown. WM_CREATE only posts the start message, so
    // hwndMain is set before any handler needs it.
    hwndMain = CreateWindow(kLoaderClassName, nullptr, WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                            hInst, nullptr);
    if (hwndMain == nullptr) return EXIT_NO_WORK_DIRECTORY;
    MoveWindow(hwndMain, 0, 0, 0, 0, 0);

    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // WM_DESTROY quits with 0; how the run ended is in the record.
    return RunExitStatus(&gContext);
}
