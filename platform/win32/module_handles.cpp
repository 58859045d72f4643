// Modules: a module of the loader itself, or a program of that name that
// runs anywhere on the machine.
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

}  // namespace platform
