// State of the test seams. Single-threaded, like the loader.
#include "platform/win32/seams.h"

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

}  // namespace seams
}  // namespace win32
}  // namespace platform
