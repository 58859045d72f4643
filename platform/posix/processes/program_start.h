// The programs that WinExec started, as the rest of the layer sees them.
#pragma once

namespace platform {
namespace posix {

// Reaps the keepers of started programs whose trees have ended (see
// program_start.cpp); no other child of the process is ever waited for.
// The message loop calls it when SIGCHLD has woken it.
void ReapStartedPrograms();

// The setup program's own end (the last program WinExec started), which
// its keeper reports through a pipe as soon as the program has ended, its
// tree or not: SetupEndFd is readable then (-1 once the end is known, or
// when nothing was started), and ReadSetupEnd takes the report in without
// waiting (SetupProgramExitStatus answers from it) and calls the notice
// that NoticeSetupEnd set, if any (the terminal's wait line; nullptr for
// none). The message loop watches the descriptor.
int SetupEndFd();
void ReadSetupEnd();
void NoticeSetupEnd(void (*notice)());

}  // namespace posix
}  // namespace platform
