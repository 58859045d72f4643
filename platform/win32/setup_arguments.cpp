// The setup program's arguments: the package's command line tail.
#include "platform/win32/setup_arguments.h"

namespace platform {
namespace win32 {
namespace {

std::wstring setupArguments;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::wstring CommandLineTail(const wchar_t* commandLine) {
    if (commandLine == nullptr) return std::wstring();
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p != L'\0' && !IsBlank(*p)) ++p;
    }
    return std::wstring(p);
}

void SetSetupArguments(const std::wstring& tail) { setupArguments = tail; }

const std::wstring& SetupArguments() { return setupArguments; }

std::wstring ProgramCommandLine(const std::wstring& path, const std::wstring& tail) {
    std::wstring commandLine = L"\"" + path + L"\"";
    if (tail.empty()) return commandLine;
    if (!IsBlank(tail[0])) commandLine += L' ';
    return commandLine + tail;
}

std::wstring ShellParameters(const std::wstring& tail) {
    size_t first = 0;
    while (first < tail.size() && IsBlank(tail[first])) ++first;
    return tail.substr(first);
}

}  // namespace win32
}  // namespace platform
