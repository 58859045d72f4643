// Names planted in the shared temporary directory before the loader runs,
// or between its free-name test and its creation of the work directory:
// the whole run through WinMain, with a real setup program. Each run ends
// in the next free name or in a clear report; nothing outside the work
// directory is written, followed into or removed; the work directory is
// the loader's own, a real directory of mode 0700.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loader/loader.h"
#include "monitor/monitor.h"
#include "platform/posix/seams.h"
#include "tests/loader/loader_run.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

using namespace platform;

namespace {

namespace seams = platform::seams;
using testing_support::DriveSandbox;
using testing_support::EnvGuard;
using testing_support::FileEntry;
using testing_support::ReadFile;
using testing_support::Snapshot;
using testing_support::WriteFile;

using loader_run::kDriveT;
using loader_run::WaitForFile;

// What is planted at a host path.
using Plant = std::function<void(const std::string& path)>;

struct WorkDirSeen {
    bool looked = false;
    bool directory = false;
    bool link = false;
    unsigned mode = 0;
    bool ours = false;
};

class PlantedNames : public ::testing::Test {
protected:
    PlantedNames() : windir_("LOADER_WINDIR"), temp_("TEMP") {}

    void SetUp() override {
        sandbox_.reset(new DriveSandbox());
        for (const char* d : {"windows", "PKG", "other"}) mkdir(sandbox_->C(d).c_str(), 0755);
        // Someone else's directory, holding a file of each entry's name.
        WriteFile(Other("SETUP.SH"), "#!/bin/sh\necho not the setup\n");
        WriteFile(Other("DATA.BIN"), "someone else's data");
        windir_.Set(sandbox_->C("windows"));
        temp_.Unset();  // the work directory goes below T:\ (the shared one)
        loader_run::PrepareRun();
        // The setup program notes that it ran; the flag is set for it on
        // the test clock, so the run ends at the second look. The test
        // clock reaches the first look at once: it waits there until the
        // setup program, a real one, has run, as it would in two seconds.
        std::string script = "#!/bin/sh\necho ran > '" + Marker() + "'\n";
        seams::OnTestClockAdvance([this](int64_t now) {
            if (now == 2000) {
                WaitForFile(Marker());
                WriteFile(sandbox_->C("windows/orvane.ini"), "[Loader]\r\nActive=1\r\n");
            }
            if (now == 32000) WriteFile(sandbox_->C("windows/orvane.ini"), "[Loader]\r\nActive=0\r\n");
        });
        WriteFile(sandbox_->C("PKG/PACKAGE.EXE"),
                  testing_support::Volume1("MZ" + testing_support::Filler(3000), 1000,
                                           FileEntry("SETUP.SH", script, 1000000000) +
                                               FileEntry("DATA.BIN", "the set's data", 1000000000)));
    }
    void TearDown() override { sandbox_.reset(); }

public:
    std::string T(const std::string& rest = "") const { return sandbox_->T(rest); }
    std::string Other(const std::string& rest = "") const {
        return sandbox_->C("other") + (rest.empty() ? "" : "/" + rest);
    }
    std::string Marker() const { return sandbox_->C("setup-ran"); }

protected:
    // The work directory as lstat finds it when the first file is created
    // in it.
    void WatchWorkDir(const std::string& name) {
        seams::BeforeCall(seams::Op::Create, [this, name] {
            struct stat st;
            seen_.looked = true;
            if (lstat(T(name).c_str(), &st) != 0) return;
            seen_.directory = S_ISDIR(st.st_mode);
            seen_.link = S_ISLNK(st.st_mode);
            seen_.mode = st.st_mode & 07777;
            seen_.ours = st.st_uid == getuid();
        });
    }

    int Run() {
        char commandLine[] = "";
        return WinMain(reinterpret_cast<HINSTANCE>(1), nullptr, commandLine, 1);
    }

    std::string Report() const {
        const auto& boxes = seams::MessageBoxesShown();
        return boxes.empty() ? std::string() : boxes.front().text;
    }

    EnvGuard windir_;
    EnvGuard temp_;
    std::unique_ptr<DriveSandbox> sandbox_;
    WorkDirSeen seen_;
};

struct PlantCase {
    const char* what;
    std::function<Plant(PlantedNames*)> plant;
};

TEST_F(PlantedNames, EachPlantedNameIsSkippedForTheNextFreeOne) {
    const std::vector<PlantCase> plants = {
        {"dangling symbolic link", [](PlantedNames* t) {
             return [t](const std::string& p) { symlink(t->Other("missing").c_str(), p.c_str()); };
         }},
        {"link to someone else's directory", [](PlantedNames* t) {
             return [t](const std::string& p) { symlink(t->Other().c_str(), p.c_str()); };
         }},
        {"link to someone else's file", [](PlantedNames* t) {
             return [t](const std::string& p) { symlink(t->Other("DATA.BIN").c_str(), p.c_str()); };
         }},
        {"link to itself", [](PlantedNames*) {
             return [](const std::string& p) { symlink(p.c_str(), p.c_str()); };
         }},
        {"file", [](PlantedNames*) { return [](const std::string& p) { WriteFile(p, "planted"); }; }},
        {"directory", [](PlantedNames*) {
             return [](const std::string& p) {
                 mkdir(p.c_str(), 0777);
                 WriteFile(p + "/SETUP.SH", "planted");
             };
         }},
        {"FIFO", [](PlantedNames*) { return [](const std::string& p) { mkfifo(p.c_str(), 0666); }; }},
    };
    for (const PlantCase& c : plants) {
        for (int planted : {1, 3}) {
            for (bool lowerCase : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + " at the first " + std::to_string(planted) + " names" +
                             (lowerCase ? ", in lower case" : ""));
                TearDown();
                SetUp();
                Plant plant = c.plant(this);
                for (int n = 0; n < planted; ++n)
                    plant(T((lowerCase ? "qbinst" : "QBINST") + std::to_string(n)));
                auto tempBefore = Snapshot(T());
                auto otherBefore = Snapshot(Other());
                const std::string expected = "QBINST" + std::to_string(planted);
                seen_ = WorkDirSeen();
                WatchWorkDir(expected);

                EXPECT_EQ(Run(), 0);

                EXPECT_EQ(Report(), "");
                EXPECT_TRUE(WaitForFile(Marker())) << "the setup program never ran";
                EXPECT_TRUE(seen_.looked && seen_.directory && !seen_.link && seen_.ours);
                EXPECT_EQ(seen_.mode, 0700u);
                EXPECT_EQ(Snapshot(T()), tempBefore) << "only the work directory came and went";
                EXPECT_EQ(Snapshot(Other()), otherBefore);
            }
        }
    }
}

// A name planted between the free-name test and the creation: that name
// is passed over for the next free one; nothing planted is touched.
TEST_F(PlantedNames, NamePlantedBeforeTheCreationIsPassedOver) {
    const std::vector<PlantCase> races = {
        {"directory made", [](PlantedNames*) {
             return [](const std::string& p) { mkdir(p.c_str(), 0777); };
         }},
        {"link to someone else's directory", [](PlantedNames* t) {
             return [t](const std::string& p) { symlink(t->Other().c_str(), p.c_str()); };
         }},
        {"dangling link", [](PlantedNames* t) {
             return [t](const std::string& p) { symlink(t->Other("missing").c_str(), p.c_str()); };
         }},
        {"link in lower case", [](PlantedNames* t) {
             return [t](const std::string& p) {
                 std::string lower = p.substr(0, p.size() - 7) + "qbinst0";
                 symlink(t->Other().c_str(), lower.c_str());
             };
         }},
    };
    for (const PlantCase& c : races) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        auto otherBefore = Snapshot(Other());
        Plant plant = c.plant(this);
        seams::BeforeCall(seams::Op::MakeDirectory, [&] {
            if (testing_support::ListDirectory(T()).empty()) plant(T("QBINST0"));
        });
        seen_ = WorkDirSeen();
        WatchWorkDir("QBINST1");

        EXPECT_EQ(Run(), 0);

        EXPECT_EQ(Report(), "");
        EXPECT_TRUE(WaitForFile(Marker())) << "the setup program never ran";
        EXPECT_TRUE(seen_.looked && seen_.directory && !seen_.link && seen_.ours);
        EXPECT_EQ(seen_.mode, 0700u);
        EXPECT_EQ(Snapshot(Other()), otherBefore);
        EXPECT_EQ(testing_support::ListDirectory(T()).size(), 1u) << "the planted name alone";
    }
}

// The work directory exchanged for a link to someone else's directory
// after its creation: nothing is written through the link, and the run
// ends in the report of the first file.
TEST_F(PlantedNames, WorkDirectoryExchangedBeforeTheFirstFileIsNotWrittenThrough) {
    auto otherBefore = Snapshot(Other());
    seams::BeforeCall(seams::Op::Create, [this] {
        rename(T("QBINST0").c_str(), T("moved").c_str());
        symlink(Other().c_str(), T("QBINST0").c_str());
    });

    EXPECT_EQ(Run(), EXIT_DAMAGED);

    EXPECT_EQ(Report(), "While opening T:\\QBINST0\\SETUP.SH...\nNo such file or directory\n");
    EXPECT_EQ(Snapshot(Other()), otherBefore);
    EXPECT_FALSE(testing_support::FileExists(Marker()));
    EXPECT_EQ(testing_support::ListDirectory(T("moved")), std::vector<std::string>{});
}

// A directory planted at every name: the loader asks for a parent, and a
// cancelled prompt ends the run; nothing planted is touched.
TEST_F(PlantedNames, EveryNamePlantedLeavesOnlyThePrompt) {
    for (int n = 0; n < 20; ++n) symlink(Other().c_str(), T("QBINST" + std::to_string(n)).c_str());
    auto tempBefore = Snapshot(T());
    auto otherBefore = Snapshot(Other());
    seams::ScriptDialog({seams::PressCancel()});

    EXPECT_EQ(Run(), EXIT_CANCELLED);

    EXPECT_EQ(Report(), "");
    EXPECT_EQ(seams::DialogsShown().size(), 1u);
    EXPECT_EQ(Snapshot(T()), tempBefore);
    EXPECT_EQ(Snapshot(Other()), otherBefore);
}

// TEMP names the user's own directory in the shared temporary directory,
// where another user has made a directory of the same name in upper case
// (the core upper-cases TEMP, so it would match that one exactly), or has
// made only that one. Nothing is ever extracted into the other user's
// directory: the automatic choice passes it over, the prompt refuses it
// when the user types the name, and the user cancels.
TEST_F(PlantedNames, CaseVariantOfTempOwnedByAnotherUserIsNeverUsed) {
    std::string why = testing_support::WhyNoOtherUser();
    if (!why.empty()) GTEST_SKIP() << why;
    const struct {
        const char* what;
        bool own;     // the user's own T:\vic exists
        const char* mode;  // of the other user's T:\VIC
    } cases[] = {
        {"both, the other one writable by all", true, "777"},
        {"both, the other one sticky", true, "1777"},
        {"both, the other one private", true, "700"},
        {"only the other one, writable by all", false, "777"},
        {"only the other one, sticky", false, "1777"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // T: is shared, as /tmp is; the other user reaches it.
        ASSERT_EQ(chmod(sandbox_->root().path().c_str(), 0711), 0);
        ASSERT_EQ(chmod(T().c_str(), 01777), 0);
        if (c.own) {
            ASSERT_EQ(mkdir(T("vic").c_str(), 0700), 0);
        }
        testing_support::RunResult made =
            testing_support::RunAsUser(testing_support::kOtherUser, {"/bin/mkdir", "-m", c.mode, T("VIC")});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        temp_.Set("T:\\vic");
        auto theirs = Snapshot(T("VIC"));
        bool created = false;
        seams::BeforeCall(seams::Op::Create, [&] { created = true; });
        // The user types the directory (the field upper-cases it), then gives up.
        seams::ScriptDialog({seams::TypeAndOk("T:\\VIC"), seams::PressCancel()});

        EXPECT_EQ(Run(), EXIT_CANCELLED);

        ASSERT_EQ(seams::DialogsShown().size(), 1u) << "the automatic choice passed it over";
        const auto& boxes = seams::MessageBoxesShown();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "You must specify an existing, valid directory");
        EXPECT_FALSE(created) << "nothing is extracted";
        EXPECT_FALSE(testing_support::FileExists(Marker()));
        EXPECT_EQ(Snapshot(T("VIC")), theirs);
        if (c.own) {
            EXPECT_TRUE(testing_support::ListDirectory(T("vic")).empty());
        }
    }
}

// The same shared T: with the user's own directory alone: the files go
// there, as they always did.
TEST_F(PlantedNames, OwnTempDirectoryInASharedOneIsUsed) {
    std::string why = testing_support::WhyNoOtherUser();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(chmod(sandbox_->root().path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(T().c_str(), 01777), 0);
    ASSERT_EQ(mkdir(T("vic").c_str(), 0700), 0);
    testing_support::RunResult made =
        testing_support::RunAsUser(testing_support::kOtherUser, {"/bin/mkdir", "-m", "777", T("other")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    temp_.Set("T:\\vic");
    seen_ = WorkDirSeen();
    seams::BeforeCall(seams::Op::Create, [this] {
        struct stat st;
        seen_.looked = true;
        seen_.directory = lstat(T("vic/QBINST0").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    });

    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(Report(), "");
    EXPECT_TRUE(seams::DialogsShown().empty());
    EXPECT_TRUE(seen_.looked && seen_.directory) << "the files go to T:\\vic\\QBINST0";
    EXPECT_TRUE(testing_support::ListDirectory(T("other")).empty());
    EXPECT_TRUE(testing_support::ListDirectory(T("vic")).empty()) << "removed at the end";
}

}  // namespace
