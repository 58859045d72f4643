// The C runtime's services: environment, memory, error texts, formatting.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace platform {

// The environment as the system holds it, in Unicode: the runtime's ANSI
// copy is made with best fit, which turns a folder name the code page
// cannot hold into a look-alike that may name another folder. A value
// that does not convert exactly and names an existing file or folder
// gives its short (8.3) form where that converts; otherwise it keeps '?'
// where a character is missing, so that it names no file at all, and
// errno is EILSEQ (a value that converts leaves errno alone). Windows
// names its variables without regard to case. Each value stays valid
// until that variable is looked up again.
const char* GetEnvironmentValue(const char* name) {
    struct Value {
        std::string name;
        std::string text;
    };
    static std::list<Value> values;  // nodes that never move
    wchar_t wideName[256];
    int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wideName, 256);
    if (n <= 0) return nullptr;
    ::SetLastError(ERROR_SUCCESS);
    ::DWORD size = ::GetEnvironmentVariableW(wideName, nullptr, 0);
    if (size == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
    std::vector<wchar_t> wide(size + 1, L'\0');
    ::DWORD got = ::GetEnvironmentVariableW(wideName, wide.data(), size + 1);
    if (got > size) return nullptr;  // changed meanwhile
    wide[got] = L'\0';
    std::vector<char> text(static_cast<size_t>(got) * 4 + 1, '\0');
    bool exact = false;
    if (got > 0) win32::ToAnsi(wide.data(), text.data(), static_cast<int>(text.size()), &exact);
    if (got > 0 && !exact) {
        int kept = errno;
        std::vector<char> shortForm(text.size(), '\0');
        if (win32::PathToAnsi(wide.data(), shortForm.data(), static_cast<int>(shortForm.size())) > 0) {
            text = shortForm;
            errno = kept;
        } else {
            errno = EILSEQ;
        }
    }
    Value* slot = nullptr;
    for (Value& v : values)
        if (v.name == name) slot = &v;
    if (slot == nullptr) {
        values.push_back(Value{name, std::string()});
        slot = &values.back();
    }
    slot->text = text.data();
    return slot->text.c_str();
}

const char* ErrorText(int errorNumber) { return std::strerror(errorNumber); }

void* MemoryAllocate(size_t size) { return std::malloc(size); }

void MemoryFree(void* block) { std::free(block); }

int wsprintf(char* buffer, size_t capacity, const char* format, ...) {
    if (capacity == 0) return 0;
    va_list args;
    va_start(args, format);
    // The C99 formatter: it always terminates and answers the full length.
    int n = __mingw_vsnprintf(buffer, capacity, format, args);
    va_end(args);
    buffer[capacity - 1] = '\0';
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) >= capacity ? static_cast<int>(capacity - 1) : n;
}

}  // namespace platform
