// The top floor of the loader: the driver's own names. WinMain, the hidden
// main window's procedure and the setup start include this header; no
// other subsystem does (they sit below the driver and know only
// loader/loader.h).
#pragma once

#include "loader/loader.h"
#include "platform/platform.h"

// The driver's own messages, only ever posted to its own window with
// wParam and lParam 0.
const platform::UINT WM_LOADER_EXTRACT = platform::WM_USER + 1;
const platform::UINT WM_LOADER_START = platform::WM_USER + 2;

// The window class of the hidden main window.
extern const char kLoaderClassName[];

// The hidden main window's procedure: it sequences the whole run.
platform::LRESULT MAINWNDPROC(platform::HWND hWnd, platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam);

// Starts the setup program and arms the monitor timer. 1 when nStatus is
// LS_OK afterwards, else 0.
int RunSetup(LoaderContext* ctx, platform::HWND hWnd);

// Deletes the loader's section of the shared configuration file.
void DeleteLoaderSection();

// The setup program reports its end through the Windows directory. 1 when
// there is one to use; else 0, with LS_ERR_WINDIR recorded (the directory
// and the reason) for the report.
int CheckWindowsDirectory(LoaderContext* ctx);

// The package's own command (a PackageCommand other than PACKAGE_RUN),
// run by WinMain instead of the installation: the help, --list, --check or
// --extract into directory (package_commands.cpp). Returns the exit status.
int RunPackageCommand(LoaderContext* ctx, int command, const char* directory);
