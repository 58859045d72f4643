// Interrupts a console program as a user's Ctrl-C does, once it has begun
// to write:
//   interrupter.exe DIR PREFIX -- PROGRAM [ARGUMENT...]
// starts PROGRAM on a console of its own with the arguments (taken as
// Unicode), its standard handles this program's,
// waits until a file in DIR whose name starts with PREFIX has grown past
// zero bytes (the program's output on its way), and sends Ctrl-C to the
// console's processes, itself excepted. Prints "interrupted" when the
// event went out while the file was still there, then "exit N" with the
// program's exit code, and ends with 0; 1 when the file never grew (the
// program ended first, or within 180 s), 2 for a wrong command line, 3
// when the program could not be started or the event not sent.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Quoted for the command line as the runtime splits it.
std::wstring Quoted(const wchar_t* argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t* p = argument; *p != L'\0'; ++p) {
        if (*p == L'\\') {
            ++backslashes;
            continue;
        }
        if (*p == L'"') backslashes = backslashes * 2 + 1;
        quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += *p;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// True when a file DIR\PREFIX* holds at least one byte.
bool Grown(const std::wstring& dir, const std::wstring& prefix) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\" + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool grown = false;
    do {
        if ((found.nFileSizeHigh != 0 || found.nFileSizeLow != 0) &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            grown = true;
    } while (!grown && FindNextFileW(search, &found));
    FindClose(search);
    return grown;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 5 || std::wcscmp(argv[3], L"--") != 0) {
        std::fprintf(stderr, "usage: interrupter.exe DIR PREFIX -- PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const std::wstring dir = argv[1];
    const std::wstring prefix = argv[2];
    std::wstring commandLine;
    for (int i = 4; i < argc; ++i) commandLine += (i > 4 ? L" " : L"") + Quoted(argv[i]);
    // A console for the event to travel through, when there is none.
    // A console of its own for the event to travel through (under Wine the
    // one a program started from a Unix shell gets carries none).
    // The new console takes over the standard handles: the program gets
    // this one's.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "interrupter: no console (error %lu)\n", GetLastError());
        return 3;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(argv[4], &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "interrupter: cannot start %ls (error %lu)\n", argv[4], GetLastError());
        return 3;
    }
    // The program's Ctrl-C handling comes back on as it starts; the file's
    // growth tells that it is writing.
    ULONGLONG deadline = GetTickCount64() + 180000;
    while (!Grown(dir, prefix)) {
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0 || GetTickCount64() > deadline) {
            std::printf("%ls%ls* never grew\n", dir.c_str(), prefix.c_str());
            WaitForSingleObject(process.hProcess, 180000);
            return 1;
        }
    }
    // The event reaches every process of the console: this one lets it
    // pass (only now: a program started while it is set inherits it).
    SetConsoleCtrlHandler(nullptr, TRUE);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        std::fprintf(stderr, "interrupter: no Ctrl-C sent (error %lu)\n", GetLastError());
        TerminateProcess(process.hProcess, 9);
        return 3;
    }
    std::printf("interrupted\n");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    std::fflush(stdout);
    return 0;
}
