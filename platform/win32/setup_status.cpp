// The setup program's own exit status. The start (program_start.cpp)
// closes the program's process handle at once, so its status is not known
// here yet.
#include "platform/platform.h"

namespace platform {

bool SetupProgramExitStatus(int*) { return false; }

}  // namespace platform
