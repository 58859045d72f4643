// A setup program of the Wine tests that writes down how it was started
// and ends at once:
//   C:\loader-test\args-report.txt (UTF-8), one line each:
//     raw COMMAND-LINE     GetCommandLineW as the program got it
//     arg TEXT             each argument after its own name, as
//                          CommandLineToArgvW parses the command line
//     end
// The report is written beside and renamed into place, so that it is
// whole once it is there.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const wchar_t* commandLine = GetCommandLineW();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
    if (argv == nullptr) return 1;
    std::string report = "raw " + Utf8(commandLine) + "\n";
    for (int i = 1; i < argc; ++i) report += "arg " + Utf8(argv[i]) + "\n";
    report += "end\n";
    const wchar_t kTemporary[] = L"C:\\loader-test\\args-report.txt.tmp";
    FILE* out = _wfopen(kTemporary, L"wb");
    if (out == nullptr) return 1;
    bool written = std::fwrite(report.data(), 1, report.size(), out) == report.size();
    written = std::fclose(out) == 0 && written;
    if (!written) return 1;
    return MoveFileExW(kTemporary, L"C:\\loader-test\\args-report.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
