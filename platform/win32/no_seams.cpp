// The seams as loader.exe has them: none. Every start goes to Windows.
#include "platform/win32/seams.h"

namespace platform {
namespace win32 {
namespace seams {

unsigned long StartFault(Start) { return 0; }

unsigned int TimerPeriod(unsigned int milliseconds) { return milliseconds; }

unsigned int ProgressDelay(unsigned int milliseconds) { return milliseconds; }

bool HoldsProgressAt(int) { return false; }

}  // namespace seams
}  // namespace win32
}  // namespace platform
