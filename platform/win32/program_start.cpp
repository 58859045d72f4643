// Modules of other programs and the start of a program.
#include <cstring>
#include <string>

#include "platform/win32/seams.h"
#include "platform/win32/win32.h"
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>

namespace platform {
namespace {

// The module name of a program file: its name without directory and
// extension.
std::string ModuleNameOf(const char* exeFile) {
    const char* name = exeFile;
    for (const char* p = exeFile; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    std::string module(name);
    size_t dot = module.find_last_of('.');
    if (dot != std::string::npos) module.erase(dot);
    return module;
}

bool SameAsciiCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// A process of that module name running anywhere on the machine; its
// process identifier, or 0.
DWORD RunningProcessOf(const char* moduleName) {
    ::HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    ::PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (::BOOL more = ::Process32First(snapshot, &entry); more && found == 0;
         more = ::Process32Next(snapshot, &entry)) {
        entry.szExeFile[sizeof entry.szExeFile - 1] = '\0';
        if (SameAsciiCase(ModuleNameOf(entry.szExeFile), moduleName)) found = entry.th32ProcessID;
    }
    ::CloseHandle(snapshot);
    return found;
}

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
    ::SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "runas";
    info.lpFile = path;
    info.nShow = show;
    if (!::ShellExecuteExA(&info)) {
        *error = ::GetLastError();
        return false;
    }
    if (info.hProcess != nullptr) ::CloseHandle(info.hProcess);
    return true;
}

}  // namespace

HMODULE GetModuleHandle(const char* moduleName) {
    if (moduleName == nullptr || moduleName[0] == '\0') return nullptr;
    // A module inside the loader itself, then a program of that name
    // anywhere on the machine: Windows 3.1 had one module list for all.
    ::HMODULE own = ::GetModuleHandleA(moduleName);
    if (own != nullptr) return reinterpret_cast<HMODULE>(own);
    DWORD process = RunningProcessOf(moduleName);
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(process));
}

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
