// Modules of other programs and the start of a program.
#include <cstring>
#include <string>

#include "platform/win32/win32.h"
// After windows.h, which it needs.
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
        case ERROR_SHARING_VIOLATION: return kExecAccessDenied;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return kExecNoMemory;
        default: return kExecBadFormat;  // not a program Windows can start
    }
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
    std::string quoted = std::string("\"") + commandLine + "\"";

    ::STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<::WORD>(show);
    ::PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(commandLine, &quoted[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return ExecFailure(::GetLastError());
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 33;
}

}  // namespace platform
