// The setup program's own exit status. The keeper that starts the program
// (program_start.cpp) reaps its whole tree and does not yet hand the
// program's own status back, so a shipped loader does not know it; tests
// set it through the seam to drive the core's use of it.
#include "platform/platform.h"
#include "platform/posix/seam_state.h"

namespace platform {

bool SetupProgramExitStatus(int* status) { return seams::state::SetupProgramStatus(status); }

}  // namespace platform
