// Starts one program with a changed environment and waits for it:
//   launch.exe [NAME=VALUE]... -- PROGRAM [TAIL]
// Wine takes TEMP from its registry, not from the Unix environment, so the
// tests set it here. The program is started by its full path, quoted, and
// TAIL after a blank as the rest of its command line, as it stands; launch ends
// with the program's exit code and prints it as "exit N". The arguments are
// taken as Unicode, so that a name the ANSI code page cannot hold reaches
// the program as it is (the ANSI argv would hold a look-alike).
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 120;
    int i = 1;
    for (; i < argc && std::wcscmp(argv[i], L"--") != 0; ++i) {
        const wchar_t* eq = std::wcschr(argv[i], L'=');
        if (eq == nullptr) {
            std::fprintf(stderr, "launch: not NAME=VALUE: %ls\n", argv[i]);
            return 120;
        }
        std::wstring name(argv[i], static_cast<size_t>(eq - argv[i]));
        SetEnvironmentVariableW(name.c_str(), eq + 1);
    }
    if (i + 2 != argc && i + 3 != argc) {
        std::fprintf(stderr, "usage: launch.exe [NAME=VALUE]... -- PROGRAM [TAIL]\n");
        return 120;
    }
    const wchar_t* program = argv[i + 1];
    std::wstring commandLine = std::wstring(L"\"") + program + L"\"";
    if (i + 3 == argc) commandLine += std::wstring(L" ") + argv[i + 2];
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "launch: cannot start %ls (error %lu)\n", program, GetLastError());
        return 121;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    std::fflush(stdout);
    return static_cast<int>(code);
}
