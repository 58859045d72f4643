// The start of a program.
#include <cstring>
#include <string>

#include "platform/win32/seams.h"
#include "platform/win32/win32.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace platform {
namespace {

// WinExec's answer for the reason CreateProcess gave.
UINT ExecFailure(::DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return kExecFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY: return 3;  // path not found
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_CANCELLED: return kExecAccessDenied;  // the user refused the rights
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return kExecNoMemory;
        default: return kExecBadFormat;  // not a program Windows can start
    }
}

namespace seams = win32::seams;
using seams::Start;

// Starts the program at path, with that path quoted as its command line;
// false with the reason in *error.
bool StartDirect(const char* path, int show, ::DWORD* error) {
    if ((*error = seams::StartFault(Start::Direct)) != 0) return false;
    std::string quoted = std::string("\"") + path + "\"";
    ::STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<::WORD>(show);
    ::PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(path, &quoted[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        *error = ::GetLastError();
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

// Starts the program at path with administrator rights: the shell's
// "runas" shows the consent prompt first. The path is the file to run, not
// a command line, so no word of it is interpreted.
bool StartElevated(const char* path, int show, ::DWORD* error) {
    if ((*error = seams::StartFault(Start::Elevated)) != 0) return false;
    // The shell is not imported: a DLL named in the import table is looked
    // for beside the program before anything of ours runs, and the shell
    // pulls in more DLLs. It is loaded here, at need, from the system
    // directory alone (its own imports likewise).
    ::HMODULE shell = ::LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shell == nullptr) {
        *error = ::GetLastError();
        return false;
    }
    typedef ::BOOL(WINAPI * ShellExecuteExProc)(::SHELLEXECUTEINFOA*);
    ShellExecuteExProc shellExecuteEx = reinterpret_cast<ShellExecuteExProc>(
        reinterpret_cast<void (*)()>(::GetProcAddress(shell, "ShellExecuteExA")));
    if (shellExecuteEx == nullptr) {
        *error = ::GetLastError();
        ::FreeLibrary(shell);
        return false;
    }
    ::SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "runas";
    info.lpFile = path;
    info.nShow = show;
    // The shell stays loaded: it may still be starting the program.
    if (!shellExecuteEx(&info)) {
        *error = ::GetLastError();
        return false;
    }
    if (info.hProcess != nullptr) ::CloseHandle(info.hProcess);
    return true;
}

}  // namespace

UINT WinExec(const char* commandLine, int show) {
    // The loader starts a program by its full path and no arguments. WinExec
    // would split an unquoted path at its blanks, so that a C:\Program.exe
    // could start in place of C:\Program Files Temp\...\SETUP.EXE: the path
    // is the application name, and the command line is that path quoted.
    if (commandLine == nullptr || commandLine[0] == '\0' || std::strchr(commandLine, '"') != nullptr)
        return kExecFileNotFound;

    // A program whose manifest asks for administrator rights, as nearly
    // every setup program's does, cannot be started by CreateProcess:
    // Windows answers ERROR_ELEVATION_REQUIRED. The shell starts it after
    // the consent prompt; the user's refusal there is a failed start.
    ::DWORD error = 0;
    if (StartDirect(commandLine, show, &error)) return 33;
    if (error == ERROR_ELEVATION_REQUIRED && StartElevated(commandLine, show, &error)) return 33;
    return ExecFailure(error);
}

// A setup program may leave its work to processes the loader cannot follow
// (a service, an installer started by the shell): whether they still run
// is never known here.
BOOL StartedProgramsRunning() { return 1; }

}  // namespace platform
