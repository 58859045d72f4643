// The programs that WinExec started, as the rest of the layer sees them.
#pragma once

namespace platform {
namespace posix {

// Reaps the keepers of started programs whose trees have ended (see
// program_start.cpp); no other child of the process is ever waited for.
// The message loop calls it when SIGCHLD has woken it.
void ReapStartedPrograms();

}  // namespace posix
}  // namespace platform
