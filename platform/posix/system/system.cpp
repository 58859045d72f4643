// The C runtime's services: environment, memory, error texts, formatting.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/seam_state.h"

namespace platform {

const char* GetEnvironmentValue(const char* name) { return std::getenv(name); }

// A failure without a system error (a damaged install set) saves 0. The C
// library here calls that "Success", which would stand under a report of a
// failure; Windows' runtime says "No error", and so do we.
const char* ErrorText(int errorNumber) { return errorNumber == 0 ? "No error" : std::strerror(errorNumber); }

void* MemoryAllocate(size_t size) {
    if (seams::ShouldFail(seams::Op::Allocate)) return nullptr;
    return std::malloc(size);
}

void MemoryFree(void* block) { std::free(block); }

int wsprintf(char* buffer, size_t capacity, const char* format, ...) {
    if (capacity == 0) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, capacity, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) >= capacity ? static_cast<int>(capacity - 1) : n;
}

}  // namespace platform
