// The POSIX program's entry: turns the process into WinMain's arguments.
// The instance is a nonzero number of this process; the previous instance
// is nonzero while another loader of this user holds the instance lock.
#include <unistd.h>

#include <string>

#include "platform/entry.h"
#include "platform/posix/instance.h"
#include "platform/posix/run_records.h"
#include "platform/posix/run_signals.h"
#include "platform/posix/user_interface.h"

int main(int argc, char** argv) {
    platform::posix::InstallEndSignals();
    // Where messages and the prompt go is settled before anything is shown.
    platform::posix::TheUserInterface();
    platform::HINSTANCE instance =
        reinterpret_cast<platform::HINSTANCE>(static_cast<uintptr_t>(getpid()));
    platform::HINSTANCE previous =
        platform::posix::TakeInstanceLock() ? nullptr : reinterpret_cast<platform::HINSTANCE>(1);
    // Holding the lock, this is the user's only run: the work directories
    // that runs killed before left behind go now, and this run's is
    // recorded in its turn.
    if (platform::posix::HoldsInstanceLock()) {
        platform::posix::RemoveLeftoverWorkDirectories();
        platform::posix::EnableRunRecords();
    }

    // The command line, as Windows would pass it: the arguments after the
    // program's name, separated by blanks. The loader does not use it.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    const int kShowNormal = 1;
    return WinMain(instance, previous, &commandLine[0], kShowNormal);
}
