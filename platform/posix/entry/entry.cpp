// The POSIX program's entry: turns the process into WinMain's arguments.
// The instance is a nonzero number of this process; the previous instance
// is nonzero while another loader of this user holds the instance lock.
#include <unistd.h>

#include "platform/entry.h"
#include "platform/posix/processes/instance.h"
#include "platform/posix/entry/package_options.h"
#include "platform/posix/files/run_records.h"
#include "platform/posix/processes/run_signals.h"
#include "platform/posix/user_interface/user_interface.h"

int main(int argc, char** argv) {
    // The options come first: a mistyped option ends here with nothing
    // extracted and no other loader disturbed.
    platform::posix::PackageOptions options = platform::posix::ReadPackageOptions(argc, argv);
    if (!options.run) return options.exitStatus;
    // A command (--list, --extract, ...) installs nothing: it neither waits
    // for nor holds up another installation.
    char directory[platform::kPathCapacity];
    const bool install = platform::GetPackageCommand(directory, sizeof directory) == platform::PACKAGE_RUN;
    platform::posix::InstallEndSignals();
    // Where messages and the prompt go is settled before anything is shown.
    platform::posix::TheUserInterface();
    platform::HINSTANCE instance =
        reinterpret_cast<platform::HINSTANCE>(static_cast<uintptr_t>(getpid()));
    platform::HINSTANCE previous =
        !install || platform::posix::TakeInstanceLock() ? nullptr : reinterpret_cast<platform::HINSTANCE>(1);
    // Holding the lock, this is the user's only run: the work directories
    // that runs killed before left behind go now, and this run's is
    // recorded in its turn. A command takes no lock and leaves them.
    if (platform::posix::HoldsInstanceLock()) {
        platform::posix::RemoveLeftoverWorkDirectories();
        platform::posix::EnableRunRecords();
    }

    // WinMain finds the command through GetPackageCommand: the command line
    // it is given stays empty.
    char commandLine[1] = {'\0'};
    const int kShowNormal = 1;
    int status = WinMain(instance, previous, commandLine, kShowNormal);
    // A run ended by a signal says so as shells do: 128 + its number; one
    // the user cancelled in the progress window, as a cancelled one.
    return platform::posix::StatusOfEndedRun(status, install);
}
