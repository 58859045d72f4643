// Starts one program with a changed environment and waits for it:
//   launch.exe [NAME=VALUE]... -- PROGRAM
// Wine takes TEMP from its registry, not from the Unix environment, so the
// tests set it here. The program is started by its full path; launch ends
// with the program's exit code and prints it as "exit N".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (eq == nullptr) {
            std::fprintf(stderr, "launch: not NAME=VALUE: %s\n", argv[i]);
            return 120;
        }
        std::string name(argv[i], static_cast<size_t>(eq - argv[i]));
        SetEnvironmentVariableA(name.c_str(), eq + 1);
    }
    if (i + 2 != argc) {
        std::fprintf(stderr, "usage: launch.exe [NAME=VALUE]... -- PROGRAM\n");
        return 120;
    }
    const char* program = argv[i + 1];
    std::string commandLine = std::string("\"") + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "launch: cannot start %s (error %lu)\n", program, GetLastError());
        return 121;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    std::fflush(stdout);
    return static_cast<int>(code);
}
