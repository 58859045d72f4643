// The C runtime's services: environment, memory, error texts, formatting.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/win32.h"

namespace platform {

// Windows names its variables without regard to case; the runtime's
// lookup does the same.
const char* GetEnvironmentValue(const char* name) { return std::getenv(name); }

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
