// State of the test seams. Single-threaded, like the loader.
#include "platform/win32/seams.h"

#include <cstdlib>

namespace platform {
namespace win32 {
namespace seams {
namespace {

struct StartSeam {
    unsigned long nextError = 0;
    int tried = 0;
};

StartSeam starts[2];

StartSeam& Of(Start start) { return starts[start == Start::Direct ? 0 : 1]; }

}  // namespace

void FailNextStart(Start start, unsigned long error) { Of(start).nextError = error; }

int StartsTried(Start start) { return Of(start).tried; }

void Reset() {
    for (StartSeam& seam : starts) seam = StartSeam();
}

unsigned long StartFault(Start start) {
    StartSeam& seam = Of(start);
    ++seam.tried;
    unsigned long error = seam.nextError;
    seam.nextError = 0;
    return error;
}

unsigned int TimerPeriod(unsigned int milliseconds) {
    static const long divisor = [] {
        const char* text = std::getenv("LOADER_TEST_TIMER_DIVISOR");
        long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
        return n > 1 ? n : 1L;
    }();
    unsigned long period = milliseconds / static_cast<unsigned long>(divisor);
    return period > 0 ? static_cast<unsigned int>(period) : 1u;
}

unsigned int ProgressDelay(unsigned int milliseconds) {
    const char* text = std::getenv("LOADER_TEST_PROGRESS_AFTER_MS");
    if (text == nullptr || *text == '\0') return milliseconds;
    return static_cast<unsigned int>(std::strtoul(text, nullptr, 10));
}

bool HoldsProgressAt(int update) {
    const char* text = std::getenv("LOADER_TEST_PROGRESS_HOLD");
    return text != nullptr && std::strtol(text, nullptr, 10) == update;
}

}  // namespace seams
}  // namespace win32
}  // namespace platform
