// Runs a console program on a console of its own and prints what the
// console shows afterwards:
//   console_view.exe PROGRAM [ARGUMENT...]
// The program's standard handles are the new console's; once it has
// ended, every line of the console's screen buffer that holds text is
// printed in UTF-8 (blanks at the end dropped), then "exit N" with the
// program's exit code. Ends with 0; 2 for a wrong command line, 3 when
// there is no console or the program could not be started.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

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

void PrintUtf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) {
        std::fprintf(stderr, "usage: console_view.exe PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? L" " : L"") + Quoted(argv[i]);
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "console_view: no console (error %lu)\n", GetLastError());
        return 3;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr);
    HANDLE keyboard = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, OPEN_EXISTING, 0, nullptr);
    COORD size = {200, 100};
    SetConsoleScreenBufferSize(screen, size);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = keyboard;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    if (!CreateProcessW(argv[1], &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "console_view: cannot start %ls (error %lu)\n", argv[1], GetLastError());
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) {
        std::fprintf(stderr, "console_view: cannot read the console (error %lu)\n", GetLastError());
        return 3;
    }
    const SHORT width = info.dwSize.X;
    std::vector<wchar_t> line(static_cast<size_t>(width));
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD read = 0;
        COORD at = {0, y};
        if (!ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(width), at, &read)) break;
        std::wstring text(line.data(), read);
        while (!text.empty() && text.back() == L' ') text.pop_back();
        if (!text.empty()) PrintUtf8(text);
    }
    std::printf("exit %lu\n", code);
    std::fflush(stdout);
    return 0;
}
