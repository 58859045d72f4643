// Common ground of the tests that run WinMain whole: the platform as a run
// in a drive sandbox needs it.
#pragma once

#include "loader/driver.h"
#include "loader/loader.h"
#include "monitor/monitor.h"
#include "platform/entry.h"
#include "platform/posix/seams.h"
#include "tests/support/test_support.h"

namespace loader_run {

const int kDriveT = 20;

// The test clock, message boxes recorded, room on T:, the program file
// C:\PKG\PACKAGE.EXE, the ending-signal handlers, and the globals as they
// are at program load.
inline void PrepareRun() {
    namespace seams = platform::seams;
    seams::UseTestClock();
    seams::RecordMessageBoxes();
    seams::SetDriveFreeBytes(kDriveT, 1000000000);
    seams::SetModuleFileName("C:\\PKG\\PACKAGE.EXE");
    // No deleter runs: the module lookup sees no program at all, so that
    // another run's _ZURAD on the machine never keeps this run's files.
    seams::SetRunningPrograms({});
    platform::seams::InstallEntrySignals();
    hwndMain = nullptr;
    hInst = nullptr;
}

// The setup program is another process: its marker comes when it comes.
inline bool WaitForFile(const std::string& hostPath) {
    return testing_support::WaitUntil([&] { return testing_support::FileExists(hostPath); });
}

}  // namespace loader_run
