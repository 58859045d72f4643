// The whole run through WinMain on the real message loop: the test clock
// makes the monitor's waits instant, the setup programs are real processes
// and the install sets real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installset/installset.h"
#include "loader/loader.h"
#include "monitor/monitor.h"
#include "platform/posix/seams.h"
#include "tests/loader/loader_run.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

namespace seams = platform::seams;
using testing_support::DriveSandbox;
using testing_support::EnvGuard;
using testing_support::FileEntry;
using testing_support::LinkEntry;
using testing_support::ReadFile;
using testing_support::WriteFile;

using loader_run::kDriveT;
using loader_run::WaitForFile;
const int32_t kStamp = 1000000000;  // 2001-09-09

std::string Stub() { return "MZ" + testing_support::Filler(3000); }

// A setup program that notes that it ran, then ends.
std::string MarkerScript(const std::string& markerHostPath) {
    return "#!/bin/sh\necho ran > '" + markerHostPath + "'\n";
}

// A setup program that notes that it ran, then runs until the file `go`
// appears in dir, without ever setting Active.
std::string RunningScript(const std::string& markerHostPath, const std::string& dir) {
    return MarkerScript(markerHostPath) + process_probe::WaitForGo(dir);
}

class DriverTest : public ::testing::Test {
protected:
    DriverTest() : windir_("LOADER_WINDIR"), temp_("TEMP") {}

    void SetUp() override {
        sandbox_.reset(new DriveSandbox());
        mkdir(sandbox_->C("windows").c_str(), 0700);
        mkdir(sandbox_->C("PKG").c_str(), 0700);
        windir_.Set(sandbox_->C("windows"));
        temp_.Unset();  // the work directory goes to T:\QBINST0
        loader_run::PrepareRun();
        seams::RecordDispatchedMessages();
    }

    void TearDown() override {
        // Every setup program of the test, and what it started, ends.
        WriteFile(Go(), "");
        EXPECT_TRUE(process_probe::WaitUntil([] { return !StartedProgramsRunning(); }));
        sandbox_.reset();
    }

    std::string Go() const { return sandbox_->root() / "go"; }

    std::string Package() const { return sandbox_->C("PKG/PACKAGE.EXE"); }
    std::string Work(const std::string& rest = "") const {
        return sandbox_->T("QBINST0") + (rest.empty() ? "" : "/" + rest);
    }
    std::string Ini() const { return sandbox_->C("windows/orvane.ini"); }
    std::string Marker() const { return sandbox_->C("setup-ran"); }

    void WritePackage(const std::string& entries, int32_t required = 1000) {
        WriteFile(Package(), testing_support::Volume1(Stub(), required, entries));
    }

    int Run(HINSTANCE previous = nullptr) {
        char commandLine[] = "";
        return WinMain(reinterpret_cast<HINSTANCE>(1), previous, commandLine, 1);
    }

    int Count(UINT message) const {
        int n = 0;
        for (const auto& d : seams::DispatchedMessages())
            if (d.msg.message == message) ++n;
        return n;
    }
    LRESULT ResultOf(UINT message) const {
        for (const auto& d : seams::DispatchedMessages())
            if (d.msg.message == message) return d.result;
        ADD_FAILURE() << "message " << message << " was never dispatched";
        return -99;
    }
    const std::vector<seams::ShownMessageBox>& Boxes() const { return seams::MessageBoxesShown(); }

    // The setup side's flag, set at a moment of the test clock.
    void SetActiveAt(int64_t setMs, int64_t clearMs) {
        seams::OnTestClockAdvance([this, setMs, clearMs](int64_t now) {
            if (now == setMs) WriteFile(Ini(), "[Loader]\r\nActive=1\r\n[Other]\r\nKeep=1\r\n");
            if (now == clearMs) WriteFile(Ini(), "[Loader]\r\nActive=0\r\n[Other]\r\nKeep=1\r\n");
        });
    }

    EnvGuard windir_;
    EnvGuard temp_;
    std::unique_ptr<DriveSandbox> sandbox_;
};

TEST_F(DriverTest, SecondInstanceSaysSoAndTouchesNothing) {
    const std::string ini = "[Loader]\r\nActive=1\r\n";
    WriteFile(Ini(), ini);
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp));
    EXPECT_EQ(Run(reinterpret_cast<HINSTANCE>(1)), EXIT_ANOTHER_RUNNING);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text,
              "Another installation is still running.\n"
              "Finish it, or end the installation program\n"
              "you started before this one, then try again.");
    EXPECT_EQ(Boxes()[0].caption, testing_support::kLoaderCaption);
    EXPECT_EQ(Boxes()[0].style, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_FALSE(Boxes()[0].owned);
    EXPECT_EQ(ReadFile(Ini()), ini);
    EXPECT_EQ(hwndMain, nullptr);
    EXPECT_TRUE(seams::DispatchedMessages().empty());
    EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
}

TEST_F(DriverTest, ExtractsStartsTheSetupWaitsForItAndRemovesEverything) {
    WriteFile(Ini(), "; shared\r\n[Loader]\r\nActive=5\r\n[Other]\r\nKeep=1\r\n");
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp) +
                 FileEntry("DATA.BIN", testing_support::Filler(10000), kStamp + 60) +
                 FileEntry("README.TXT", "hello", kStamp + 120));
    // While the setup program runs: the files with their time stamps. The
    // test clock reaches the first look at once; the setup program, a real
    // one, has run by then as it would in two seconds.
    std::vector<std::string> seenFiles;
    std::vector<int64_t> seenTimes;
    bool setupRan = false;
    seams::OnTestClockAdvance([&](int64_t now) {
        if (now == 2000) {
            setupRan = WaitForFile(Marker());
            seenFiles = testing_support::ListDirectory(Work());
            for (const std::string& f : seenFiles) seenTimes.push_back(testing_support::ModificationTime(Work(f)));
            // The flag is set for the setup program once it has run: the
            // run must not end before it has read its file.
            EXPECT_TRUE(process_probe::WaitUntil([&] { return testing_support::FileExists(Marker()); }));
            WriteFile(Ini(), "; shared\r\n[Loader]\r\nActive=1\r\n[Other]\r\nKeep=1\r\n");
        }
        if (now == 2000 + 30000 * 3) WriteFile(Ini(), "; shared\r\n[Loader]\r\nActive=0\r\n[Other]\r\nKeep=1\r\n");
    });

    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(seenFiles, (std::vector<std::string>{"DATA.BIN", "README.TXT", "SETUP.SH"}));
    EXPECT_EQ(seenTimes, (std::vector<int64_t>{kStamp + 60, kStamp + 120, kStamp}));
    EXPECT_TRUE(setupRan) << "the setup program never ran";
    // The first tick that reads 0 ends the run (no deleter).
    EXPECT_EQ(seams::TestClockMilliseconds(), 2000 + 30000 * 3);
    EXPECT_FALSE(testing_support::FileExists(Work()));
    EXPECT_TRUE(Boxes().empty());
    // The section is gone; every other byte stays.
    EXPECT_EQ(ReadFile(Ini()), "; shared\r\n[Other]\r\nKeep=1\r\n");
    EXPECT_EQ(ResultOf(WM_LOADER_START), 0);  // DefWindowProc's answer
}

TEST_F(DriverTest, OneExtractionMessagePerEntryAndPerVolumeLink) {
    WritePackage(FileEntry("SETUP.SH", RunningScript(Marker(), sandbox_->root().path()), kStamp) +
                 FileEntry("A.DAT", "a", kStamp) +
                 LinkEntry("PACKAGE.V02"));
    WriteFile(sandbox_->C("PKG/PACKAGE.V02"),
              testing_support::LaterVolume(FileEntry("B.DAT", "b", kStamp) + LinkEntry("PACKAGE.V03"), 3000));
    WriteFile(sandbox_->C("PKG/PACKAGE.V03"),
              testing_support::LaterVolume(FileEntry("C.DAT", "c", kStamp), 2100));
    std::vector<std::string> seen;
    bool keptPastTheLimit = false;
    seams::OnTestClockAdvance([&](int64_t now) {
        if (now == 2000) seen = testing_support::ListDirectory(Work());
        if (now == 3602000 + 2000) keptPastTheLimit = testing_support::FileExists(Work("SETUP.SH"));
        if (now == 3602000 + 100 * 2000) {
            WriteFile(sandbox_->root() / "go", "");
            EXPECT_TRUE(process_probe::WaitUntil([] { return !StartedProgramsRunning(); }));
        }
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
    EXPECT_EQ(seen, (std::vector<std::string>{"A.DAT", "B.DAT", "C.DAT", "SETUP.SH"}));
    EXPECT_EQ(Count(WM_LOADER_EXTRACT), 4 + 2);
    EXPECT_EQ(Count(WM_LOADER_START), 1);
    EXPECT_EQ(Count(WM_CLOSE), 1);
    // Active never set, and the setup still runs at tick 1801, the limit:
    // its files stay, tick by tick, until it ends; the tick after that
    // removes everything.
    EXPECT_TRUE(keptPastTheLimit);
    EXPECT_EQ(Count(WM_TIMER), 1801 + 100);
    EXPECT_EQ(seams::TestClockMilliseconds(), 3602000 + 100 * 2000);
    EXPECT_FALSE(testing_support::FileExists(Work()));
}

// The setup program ends (or crashes) at once without setting Active: the
// first tick after its end finishes the run, not the hour.
TEST_F(DriverTest, SetupThatEndsWithoutSettingActiveEndsTheRunAtTheFirstTick) {
    WriteFile(Ini(), "[Other]\r\nKeep=1\r\n");
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp) + FileEntry("A.DAT", "a", kStamp));
    bool present = false;
    seams::OnTestClockAdvance([&](int64_t now) {
        if (now != 2000) return;
        present = testing_support::FileExists(Work("A.DAT"));
        // The real process ends in its own time; the test clock waits.
        EXPECT_TRUE(process_probe::WaitUntil([] { return !StartedProgramsRunning(); }));
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(testing_support::FileExists(Marker())) << "the setup program never ran";
    EXPECT_TRUE(present);
    EXPECT_EQ(Count(WM_TIMER), 1);
    EXPECT_EQ(seams::TestClockMilliseconds(), 2000);
    EXPECT_FALSE(testing_support::FileExists(Work()));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadFile(Ini()), "[Other]\r\nKeep=1\r\n");
}

// The setup program ends at once and leaves a child at work on the files:
// they stay until the child has ended too.
TEST_F(DriverTest, SetupWhoseChildWorksOnKeepsTheFilesUntilTheChildEnds) {
    const std::string dir = sandbox_->root().path();
    WritePackage(FileEntry("SETUP.SH", "#!/bin/sh\necho $$ > '" + dir + "/setup'\n"
                                       "( " + process_probe::WaitForGo(dir) + ") &\n"
                                       "echo $! > '" + dir + "/child'\n",
                           kStamp) +
                 FileEntry("A.DAT", "a", kStamp));
    std::vector<int64_t> presentAt;
    seams::OnTestClockAdvance([&](int64_t now) {
        if (now == 2000) {
            // The setup program itself has ended (and is reaped); its child runs.
            pid_t setup = 0;
            EXPECT_TRUE(process_probe::WaitUntil([&] {
                setup = static_cast<pid_t>(std::atoi(ReadFile(dir + "/setup").c_str()));
                return setup > 0 && process_probe::StateOf(setup) == 0;
            }));
            pid_t child = static_cast<pid_t>(std::atoi(ReadFile(dir + "/child").c_str()));
            EXPECT_TRUE(process_probe::IsRunning(child));
        }
        if (testing_support::FileExists(Work("A.DAT"))) presentAt.push_back(now);
        if (now == 2000 * 20) {
            WriteFile(Go(), "");
            EXPECT_TRUE(process_probe::WaitUntil([] { return !StartedProgramsRunning(); }));
        }
    });
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(presentAt.size(), 20u);
    EXPECT_EQ(presentAt.back(), 2000 * 20);
    EXPECT_EQ(Count(WM_TIMER), 20);  // the tick after the child ended ends the run
    EXPECT_FALSE(testing_support::FileExists(Work()));
    EXPECT_TRUE(Boxes().empty());
}

// Active left set by a setup program that has ended: the old rule, no
// limit, until it is cleared.
TEST_F(DriverTest, ActiveLeftSetBySetupThatEndedWaitsUntilItIsCleared) {
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp) + FileEntry("A.DAT", "a", kStamp));
    bool present = false;
    seams::OnTestClockAdvance([&](int64_t now) {
        if (now == 2000) {
            EXPECT_TRUE(process_probe::WaitUntil([] { return !StartedProgramsRunning(); }));
            WriteFile(Ini(), "[Loader]\r\nActive=1\r\n");
        }
        if (now == 2000 + 30000 * 200) {
            present = testing_support::FileExists(Work("A.DAT"));
            WriteFile(Ini(), "[Loader]\r\nActive=0\r\n");
        }
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(seams::TestClockMilliseconds(), 2000 + 30000 * 200);
    EXPECT_FALSE(testing_support::FileExists(Work()));
}

// As the extraction ends (just before its last step, the setup's time
// stamp) someone exchanges the work directory for one of theirs with
// another SETUP.SH: the setup program started is the one extracted, and
// their directory is left as it is.
TEST_F(DriverTest, WorkDirectoryExchangedAfterTheExtractionStartsTheExtractedSetup) {
    const std::string ran = sandbox_->root() / "ran";
    const std::string moved = sandbox_->T("MOVED");
    WritePackage(FileEntry("SETUP.SH", "#!/bin/sh\necho extracted > '" + ran + "'\n", kStamp));
    const std::string theirs = "#!/bin/sh\necho theirs > '" + ran + "'\n";
    seams::BeforeCall(seams::Op::SetTime, [&] {
        ASSERT_EQ(rename(Work().c_str(), moved.c_str()), 0);
        mkdir(Work().c_str(), 0755);
        WriteFile(Work("SETUP.SH"), theirs);
        chmod(Work("SETUP.SH").c_str(), 0755);
    });
    seams::OnTestClockAdvance([&](int64_t now) {
        if (now == 2000) {
            EXPECT_TRUE(process_probe::WaitUntil([] { return !StartedProgramsRunning(); }));
        }
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
    EXPECT_EQ(ReadFile(ran), "extracted\n");
    EXPECT_EQ(testing_support::ModificationTime(moved + "/SETUP.SH"), kStamp);
    EXPECT_EQ(ReadFile(Work("SETUP.SH")), theirs);
    struct stat st;
    ASSERT_EQ(stat(Work("SETUP.SH").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(DriverTest, FirstTickComesTwoSecondsAfterTheSetupStarted) {
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp));
    SetActiveAt(2000, 32000);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(Count(WM_TIMER), 2);
    EXPECT_EQ(seams::TestClockMilliseconds(), 32000);
}

TEST_F(DriverTest, ProgramFileWithoutInstallSetReportsItsOwnPathAndCreatesNothing) {
    WriteFile(Ini(), "[Loader]\r\nActive=1\r\n[Other]\r\nKeep=1\r\n");
    WriteFile(Package(), Stub() + testing_support::Filler(5000));
    errno = EAGAIN;  // whatever came before the run is not its error
    EXPECT_EQ(Run(), EXIT_DAMAGED);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, testing_support::kLoaderCaption);
    // No system call failed: words for a damaged package, not the text of
    // an error a service left.
    EXPECT_EQ(Boxes()[0].text, "While reading " + testing_support::HostPathOf("C:\\PKG\\PACKAGE.EXE") + "...\n" +
                                   testing_support::kDamagedReason + "\n");
    EXPECT_TRUE(seams::DialogsShown().empty());
    EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
    EXPECT_EQ(Count(WM_LOADER_EXTRACT), 0);
    EXPECT_EQ(ResultOf(WM_LOADER_START), 1);
    // Deleted at the start of a run that fails right afterwards.
    EXPECT_EQ(ReadFile(Ini()), "[Other]\r\nKeep=1\r\n");
}

TEST_F(DriverTest, RequiredSizeThatCannotBeReadEndsTheRunWithItsReport) {
    // The first-entry offset points past the end: the field before it is
    // missing. No directory can help a damaged set, so no prompt, or none
    // that asks again; and the parent that TEMP names is not removed.
    // The package named by its host path in each case's drive map.
    const auto report = [] {
        return "While reading " + testing_support::HostPathOf("C:\\PKG\\PACKAGE.EXE") + "...\n" +
               testing_support::kCutShortReason + "\n";
    };
    struct {
        const char* what;
        const char* temp;  // nullptr: unset
        size_t dialogs;
    } cases[] = {
        {"temporary drive", nullptr, 0},
        {"TEMP an empty directory", "C:\\EMPTY", 0},
        {"TEMP missing, then the prompt", "C:\\MISSING", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();  // each case on fresh drives
        SetUp();
        mkdir(sandbox_->C("EMPTY").c_str(), 0700);
        if (c.temp != nullptr) temp_.Set(c.temp);
        seams::ScriptDialog({seams::TypeAndOk("C:\\"), seams::TypeAndOk("C:\\")});
        WriteFile(Package(), Stub() + testing_support::Trailer(8000));
        EXPECT_EQ(Run(), EXIT_DAMAGED);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, report());
        EXPECT_EQ(seams::DialogsShown().size(), c.dialogs);
        EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
        EXPECT_TRUE(testing_support::FileExists(sandbox_->C("EMPTY")));
        EXPECT_EQ(Count(WM_LOADER_EXTRACT), 0);
        temp_.Unset();
    }
}

// No Windows directory for the setup program to report() its end through:
// nothing names one, or a file stands in its place. The run ends with a
// report() that names it and the reason, before the install set is opened:
// no prompt, no work directory, nothing extracted, nothing started.
TEST_F(DriverTest, NoWindowsDirectoryToUseEndsTheRunWithItsReportBeforeAnythingIsMade) {
    EnvGuard config("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    const std::string intro = "There is no Windows directory through which\nthe setup program could report its end:\n";
    for (bool nothingNamesOne : {true, false}) {
        SCOPED_TRACE(nothingNamesOne ? "nothing names one" : "a file in its place");
        TearDown();  // each case on fresh drives
        SetUp();
        std::string expected;
        if (nothingNamesOne) {
            windir_.Unset();
            config.Unset();
            home.Unset();
            expected = intro + "$HOME/.config/loader\n" + ErrorText(ENOENT);
        } else {
            WriteFile(sandbox_->C("windows.txt"), "not a directory");
            windir_.Set(sandbox_->C("windows.txt"));
            expected = intro + sandbox_->C("windows.txt") + "\n" + ErrorText(ENOTDIR);
        }
        seams::SetDriveFreeBytes(kDriveT, 10);  // a prompt would follow, were the work directory chosen
        seams::ScriptDialog({seams::PressCancel()});
        WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp), 5000);
        EXPECT_EQ(Run(), EXIT_NO_WORK_DIRECTORY);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, expected);
        EXPECT_EQ(Boxes()[0].caption, testing_support::kLoaderCaption);
        EXPECT_EQ(Boxes()[0].style, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_TRUE(seams::DialogsShown().empty());
        EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
        EXPECT_EQ(Count(WM_LOADER_EXTRACT), 0);
        EXPECT_EQ(Count(WM_TIMER), 0);
        EXPECT_EQ(ResultOf(WM_LOADER_START), 1);
        EXPECT_FALSE(StartedProgramsRunning());
        EXPECT_FALSE(testing_support::FileExists(Marker()));
    }
}

// "orvane.ini" a link to a file that holds a stale Active=1: the loader
// could read it but never clear it, so every later run would wait on it.
// Read and update refuse a link alike, and the run ends before anything is
// made, with a report that names the file; the file the link leads to and
// the link itself stay as they are.
TEST_F(DriverTest, LinkedProfileFileEndsTheRunWithItsReportBeforeAnythingIsMade) {
    const std::string stale = "[Loader]\r\nActive=1\r\n";
    const std::string target = sandbox_->C("elsewhere.ini");
    WriteFile(target, stale);
    ASSERT_EQ(symlink(target.c_str(), Ini().c_str()), 0);
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Active", 7, "orvane.ini"), 7u) << "read through the link";
    EXPECT_EQ(WritePrivateProfileString("Loader", nullptr, nullptr, "orvane.ini"), 0);
    EXPECT_EQ(errno, ELOOP);
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp));
    EXPECT_EQ(Run(), EXIT_NO_WORK_DIRECTORY);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "While opening " + Ini() + "...\n" + ErrorText(ELOOP) + "\n");
    EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
    EXPECT_EQ(Count(WM_LOADER_EXTRACT), 0);
    EXPECT_EQ(Count(WM_TIMER), 0);
    EXPECT_FALSE(testing_support::FileExists(Marker()));
    EXPECT_EQ(ReadFile(target), stale);
    struct stat st;
    ASSERT_EQ(lstat(Ini().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DriverTest, CancelledPromptEndsWithoutMessageAndCreatesNothing) {
    seams::SetDriveFreeBytes(kDriveT, 10);  // the temporary drive has no room
    seams::ScriptDialog({seams::PressCancel()});
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp), 5000);
    EXPECT_EQ(Run(), EXIT_CANCELLED);
    EXPECT_EQ(seams::DialogsShown().size(), 1u);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
    EXPECT_EQ(ResultOf(WM_LOADER_START), 1);
}

// A drive without room where nobody can be asked (no terminal, no
// desktop): the run ends with its own status, having made nothing. With
// room and nobody to ask about a parent that is not there, the run ends
// for want of a work directory.
TEST_F(DriverTest, NoRoomWhereNobodyIsAskedEndsWithItsOwnStatus) {
    const struct {
        const char* what;
        uint64_t free;
        const char* temp;
        int status;
    } cases[] = {
        {"no room on the temporary drive", 10, nullptr, EXIT_NO_ROOM},
        {"TEMP names no directory", 1000000000, "T:\\NOWHERE", EXIT_NO_WORK_DIRECTORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();  // each case on fresh drives
        SetUp();
        seams::SetDriveFreeBytes(kDriveT, c.free);
        seams::FailDialogCreation();
        if (c.temp != nullptr) temp_.Set(c.temp);
        WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp), 5000);
        EXPECT_EQ(Run(), c.status);
        // No room: the one message says so, with what is needed where.
        if (c.status == EXIT_NO_ROOM) {
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text.rfind("There is not enough free space to extract the installation.\n", 0), 0u);
        } else {
            EXPECT_TRUE(Boxes().empty());
        }
        EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
        EXPECT_FALSE(testing_support::FileExists(Marker()));
    }
}

// Once the wait is over, the setup program's own status is the run's
// when the platform knows it and it is not 0 (an inner installer's 3010,
// "restart needed", reaches whoever started the package).
TEST_F(DriverTest, SetupProgramsOwnStatusIsTheRunsWhenItIsNotZero) {
    const struct {
        bool known;
        int setupStatus;
        int runStatus;
    } cases[] = {{false, 0, EXIT_DONE}, {true, 0, EXIT_DONE}, {true, 3, 3}, {true, 3010, 3010}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setupStatus);
        TearDown();
        SetUp();
        if (c.known) seams::SetSetupProgramStatus(c.setupStatus);
        WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp));
        seams::OnTestClockAdvance([&](int64_t now) {
            if (now != 2000) return;
            EXPECT_TRUE(process_probe::WaitUntil([] { return !StartedProgramsRunning(); }));
        });
        EXPECT_EQ(Run(), c.runStatus);
        EXPECT_TRUE(testing_support::FileExists(Marker())) << "the setup program never ran";
        EXPECT_TRUE(Boxes().empty());
    }
}

// The temporary directory refuses the work directory: the user is asked
// for another parent, and the run goes on there.
TEST_F(DriverTest, WorkDirectoryThatCannotBeMadeAsksForAnotherParent) {
    seams::FailCall(seams::Op::MakeDirectory, 1, EACCES);
    seams::ScriptDialog({seams::TypeAndOk("C:\\")});
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(seams::DialogsShown().size(), 1u);
    EXPECT_TRUE(WaitForFile(Marker())) << "the setup program never ran";
    EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
    EXPECT_FALSE(testing_support::FileExists(sandbox_->C("QBINST0"))) << "made below C:\\, and removed at the end";
}

// Where nobody can be asked (no terminal), the report names the parent and
// the system's reason.
TEST_F(DriverTest, WorkDirectoryThatCannotBeMadeIsReportedWhereNobodyIsAsked) {
    seams::FailCall(seams::Op::MakeDirectory, 1, EACCES);
    seams::FailDialogCreation();
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp));
    EXPECT_EQ(Run(), EXIT_NO_WORK_DIRECTORY);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, std::string("The temporary directory needed to hold the\ninstallation files could not "
                                           "be created in\n") + sandbox_->T() + "\n" + std::strerror(EACCES));
    EXPECT_EQ(ResultOf(WM_LOADER_START), 1);
    EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
}

// A file name that fits beside no work directory, however short (here 249
// and 255 bytes, past the 248 that fit beside C:\QBINST0\): the package is
// damaged, and the report names the entry and says so, not the temporary
// directory (another one could never help); nothing is left.
TEST_F(DriverTest, EntryNameThatFitsBesideNoWorkDirectoryIsADamagedPackage) {
    for (int length : {kMaxExtractableName + 1, 255}) {
        SCOPED_TRACE(length);
        seams::Reset();
        loader_run::PrepareRun();
        seams::FailDialogCreation();  // nobody to ask: a refused directory would be reported
        const std::string name(static_cast<size_t>(length), 'N');
        WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp) + FileEntry("A.DAT", "a", kStamp) +
                     FileEntry(name, "n", kStamp));
        EXPECT_EQ(Run(), EXIT_DAMAGED);
        ASSERT_EQ(Boxes().size(), 1u);
        const std::string reason = std::string(testing_support::kDamagedReason) + "\n";
        const std::string& text = Boxes()[0].text;
        EXPECT_EQ(text.rfind("While reading NNNNNNNNNN", 0), 0u) << text;
        ASSERT_GE(text.size(), reason.size());
        EXPECT_EQ(text.substr(text.size() - reason.size() - 4), "...\n" + reason) << text;
        EXPECT_LE(text.size(), 255u);
        EXPECT_FALSE(testing_support::FileExists(Marker())) << "the setup program never started";
        EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
    }
}

TEST_F(DriverTest, ReportComesBeforeAnyFileIsRemoved) {
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp) + FileEntry("A.DAT", "aaaa", kStamp) +
                 FileEntry("B.DAT", testing_support::Filler(9000), kStamp));
    seams::LimitWrittenBytes(100 + 4 + 4096);  // the disk fills up inside B.DAT
    std::vector<std::string> atReport;
    seams::OnMessageBox([&](const seams::ShownMessageBox&) { atReport = testing_support::ListDirectory(Work()); });
    EXPECT_EQ(Run(), EXIT_DAMAGED);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text.rfind("While writing " + sandbox_->T("QBINST0/B.DAT") + "...\n", 0), 0u) << Boxes()[0].text;
    EXPECT_EQ(atReport, (std::vector<std::string>{"A.DAT", "B.DAT", "SETUP.SH"}));
    EXPECT_FALSE(testing_support::FileExists(Work()));
    EXPECT_EQ(Count(WM_TIMER), 0);
}

TEST_F(DriverTest, SetupThatCannotBeStartedIsReportedAndEverythingRemoved) {
    WritePackage(FileEntry("SETUP.DAT", "plain data, not a program\n", kStamp) + FileEntry("A.DAT", "a", kStamp));
    EXPECT_EQ(Run(), EXIT_NOT_STARTED);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "SETUP.DAT could not be executed.");
    EXPECT_FALSE(testing_support::FileExists(Work()));
    EXPECT_EQ(Count(WM_TIMER), 0);  // no timer was armed
}

TEST_F(DriverTest, TimerThatCannotBeArmedLeavesTheFilesToTheRunningSetup) {
    seams::FailCall(seams::Op::SetTimer, 1, 0);
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp) + FileEntry("A.DAT", "a", kStamp));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(WaitForFile(Marker()));
    EXPECT_EQ(testing_support::ListDirectory(Work()), (std::vector<std::string>{"A.DAT", "SETUP.SH"}));
}

// Runs hook just before the nth call of op from now.
void BeforeNthCall(seams::Op op, int nth, std::function<void()> hook) {
    if (nth <= 1) {
        seams::BeforeCall(op, std::move(hook));
        return;
    }
    seams::BeforeCall(op, [op, nth, hook] { BeforeNthCall(op, nth - 1, hook); });
}

TEST_F(DriverTest, CloseFromOutsideDuringExtractionCancelsTheRunAndRemovesEverything) {
    WriteFile(Ini(), "[Other]\r\nKeep=1\r\n");
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp) + FileEntry("A.DAT", "a", kStamp) +
                 FileEntry("B.DAT", "b", kStamp) + FileEntry("C.DAT", "c", kStamp));
    // Posted as B.DAT is created: it comes before the step for C.DAT.
    std::vector<std::string> atClose;
    BeforeNthCall(seams::Op::Create, 3, [&] {
        atClose = testing_support::ListDirectory(Work());
        PostMessage(hwndMain, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(Run(), EXIT_CANCELLED);
    EXPECT_EQ(atClose, (std::vector<std::string>{"A.DAT", "SETUP.SH"}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Count(WM_TIMER), 0) << "the setup program was started";
    EXPECT_EQ(Count(WM_LOADER_EXTRACT), 3) << "extraction went on after the close";
    EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
    EXPECT_EQ(ReadFile(Ini()), "[Other]\r\nKeep=1\r\n");
}

// A close while the prompt asks for a parent. Posted, it waits in the queue
// until the start has returned; dispatched at once, it arrives inside the
// start, as the modal loops of Windows deliver the thread's messages.
class DriverPromptCloseTest : public DriverTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DriverPromptCloseTest, CloseWhileThePromptAsksCancelsTheRunAndKeepsTheParent) {
    const int kDriveC = 3;
    seams::SetDriveFreeBytes(kDriveT, 10);
    seams::SetDriveFreeBytes(kDriveC, 10);
    mkdir(sandbox_->C("PARENT").c_str(), 0700);
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp), 5000);
    // C: has no room at first; the close comes with that message, C: has
    // room after it, and the user confirms the same parent again.
    seams::ScriptDialog({seams::TypeAndOk("C:\\PARENT"), seams::PressOk()});
    const bool dispatchAtOnce = GetParam();
    bool closed = false;
    seams::OnMessageBox([&](const seams::ShownMessageBox&) {
        if (closed) return;
        closed = true;
        seams::SetDriveFreeBytes(kDriveC, 1000000000);
        MSG close = {hwndMain, WM_CLOSE, 0, 0};
        if (dispatchAtOnce) DispatchMessage(&close);
        else PostMessage(hwndMain, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(Run(), EXIT_CANCELLED);
    ASSERT_EQ(seams::DialogsShown().size(), 1u);
    EXPECT_EQ(seams::DialogsShown()[0].result, IDOK);
    ASSERT_EQ(Boxes().size(), 1u) << Boxes().back().text;
    EXPECT_EQ(Boxes()[0].text.rfind("Insufficient disk space", 0), 0u) << Boxes()[0].text;
    EXPECT_EQ(Count(WM_TIMER), 0) << "the setup program was started";
    EXPECT_EQ(Count(WM_LOADER_EXTRACT), 0);
    EXPECT_TRUE(testing_support::FileExists(sandbox_->C("PARENT")));
    EXPECT_TRUE(testing_support::ListDirectory(sandbox_->C("PARENT")).empty());
    EXPECT_TRUE(testing_support::ListDirectory(sandbox_->T()).empty());
}

INSTANTIATE_TEST_SUITE_P(Close, DriverPromptCloseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "DispatchedAtOnce" : "Posted");
                         });

// Once the setup program runs, a close and the driver's own messages from
// outside change nothing: the monitor goes on looking every 30 s.
TEST_F(DriverTest, CloseAndStrayDriverMessagesWhileTheSetupRunsChangeNothing) {
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp) + FileEntry("A.DAT", "a", kStamp));
    std::vector<int64_t> ticks;
    seams::OnTestClockAdvance([&](int64_t now) {
        ticks.push_back(now);
        if (now == 2000) WriteFile(Ini(), "[Loader]\r\nActive=1\r\n");
        if (now == 32000)
            for (UINT message : {WM_CLOSE, WM_LOADER_EXTRACT, WM_LOADER_START}) PostMessage(hwndMain, message, 0, 0);
        if (now == 62000) WriteFile(Ini(), "[Loader]\r\nActive=0\r\n");
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
    EXPECT_EQ(Count(WM_CLOSE), 2);
    ASSERT_GE(ticks.size(), 3u);
    for (int64_t now : ticks) EXPECT_EQ((now - 2000) % 30000, 0) << "a tick at " << now;
    EXPECT_FALSE(testing_support::FileExists(Work()));
}

class DriverSignalTest : public DriverTest, public ::testing::WithParamInterface<int> {};

TEST_P(DriverSignalTest, EndingSignalWhileWaitingRemovesEverything) {
    WriteFile(Ini(), "[Other]\r\nKeep=1\r\n");
    WritePackage(FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp) + FileEntry("A.DAT", "a", kStamp));
    int signalNumber = GetParam();
    bool present = false;
    seams::OnTestClockAdvance([&](int64_t now) {
        if (now == 2000) WriteFile(Ini(), "[Other]\r\nKeep=1\r\n[Loader]\r\nActive=1\r\n");
        if (now == 2000 + 30000 * 10) {
            present = testing_support::FileExists(Work("A.DAT"));
            raise(signalNumber);
        }
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(present);
    EXPECT_FALSE(testing_support::FileExists(Work()));
    EXPECT_EQ(ReadFile(Ini()), "[Other]\r\nKeep=1\r\n");
    EXPECT_EQ(seams::TestClockMilliseconds(), 2000 + 30000 * 10);
}

TEST_P(DriverSignalTest, EndingSignalDuringALongEntryStopsItsCopy) {
    WritePackage(FileEntry("BIG.DAT", testing_support::Filler(1 << 20), kStamp) +
                 FileEntry("SETUP.SH", MarkerScript(Marker()), kStamp));
    int signalNumber = GetParam();
    // The signal comes as the file is created; from then on every write is
    // counted (the hook puts itself back each time).
    int writesAfterSignal = 0;
    std::function<void()> countWrite = [&] {
        ++writesAfterSignal;
        seams::BeforeCall(seams::Op::Write, countWrite);
    };
    seams::BeforeCall(seams::Op::Create, [&] {
        raise(signalNumber);
        seams::BeforeCall(seams::Op::Write, countWrite);
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(writesAfterSignal, 0) << "the copy goes on after the signal";
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
    EXPECT_FALSE(testing_support::FileExists(Work()));
    EXPECT_EQ(Count(WM_LOADER_EXTRACT), 1) << "no entry after the one the signal met";
    EXPECT_EQ(Count(WM_CLOSE), 0);
    EXPECT_FALSE(testing_support::FileExists(Marker()));
}

INSTANTIATE_TEST_SUITE_P(Signals, DriverSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

// A command line that does not fit is never cut short: the start fails.
TEST_F(DriverTest, CommandLineThatDoesNotFitIsNotStarted) {
    LoaderContext ctx = testing_support::ClearedContext();
    std::string dir = "T:\\" + std::string(200, 'D');
    std::strcpy(ctx.szWorkDir, dir.c_str());
    std::strcpy(ctx.szSetupName, (std::string(70, 'S') + ".SH").c_str());
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Owner";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND window = CreateWindow("Owner", nullptr, WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(RunSetup(&ctx, window), 0);
    EXPECT_EQ(ctx.nStatus, LS_ERR_EXEC);
    EXPECT_EQ(ctx.lpszErrObject, nullptr);
    EXPECT_FALSE(KillTimer(window, IDT_MONITOR));  // none was armed
}

}  // namespace
