// The system information the prompt and the choice rely on: the Windows
// directory, the temporary drive, the screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/seams.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform;
using testing_support::DriveSandbox;
using testing_support::EnvGuard;

// Drives of the test's own, with the Windows directory C:\windows.
class SystemInfoTest : public ::testing::Test {
public:
    SystemInfoTest() : windir_("LOADER_WINDIR"), xdg_("XDG_CONFIG_HOME"), home_("HOME") {}

    void SetUp() override {
        // The old sandbox goes first, on its own line. A single reset(new DriveSandbox()) would
        // construct the new one while the old still existed, so two would overlap for a moment.
        sandbox_.reset();
        sandbox_.reset(new DriveSandbox());
        // Mode 0700 matters: the case "LOADER_WINDIR already there" expects exactly these bits on
        // a directory made here, before the call under test.
        mkdir(sandbox_->C("windows").c_str(), 0700);
        windir_.Set(sandbox_->C("windows"));
    }

    void TearDown() override { sandbox_.reset(); }

    void MakeFile(const std::string& hostPath) { testing_support::WriteFile(hostPath, "x"); }

    EnvGuard windir_;
    EnvGuard xdg_;
    EnvGuard home_;
    std::unique_ptr<DriveSandbox> sandbox_;  // fresh for every SetUp
};

// Permission bits of a host path, set-id and sticky bits included. A missing path gives -1, which
// equals no real mode, so one comparison with 0700 checks both existence and privacy.
int Mode(const std::string& hostPath) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

TEST_F(SystemInfoTest, WindowsDirectoryIsCreatedPrivateAndGivenInTheDosView) {
    struct WindirCase {
        const char* name;
        // Paths are built inside the function, when the case runs, because each case gets a new
        // sandbox_ after this table is filled.
        std::function<void(SystemInfoTest*)> setUp;
        const char* dos;       // expected answer, "" for none
        const char* created;   // host directory below C: that must now exist
    };
    const WindirCase cases[] = {
        {"LOADER_WINDIR, created with its parents",
         [](SystemInfoTest* t) { t->windir_.Set(t->sandbox_->C("a/b/win")); }, "C:\\a\\b\\win", "a/b/win"},
        {"LOADER_WINDIR already there",
         [](SystemInfoTest* t) { t->windir_.Set(t->sandbox_->C("windows")); }, "C:\\windows", "windows"},
        {"XDG_CONFIG_HOME",
         [](SystemInfoTest* t) {
             // SetUp has pointed LOADER_WINDIR at C:\windows, so the cases for the other variables
             // must unset it to be reached.
             t->windir_.Unset();
             t->xdg_.Set(t->sandbox_->C("xdg"));
         },
         "C:\\xdg\\loader", "xdg/loader"},
        {"HOME when XDG_CONFIG_HOME is unset",
         [](SystemInfoTest* t) {
             t->windir_.Unset();
             t->xdg_.Unset();
             t->home_.Set(t->sandbox_->C("home/user"));
         },
         "C:\\home\\user\\.config\\loader", "home/user/.config/loader"},
        {"a relative XDG_CONFIG_HOME is ignored",
         [](SystemInfoTest* t) {
             t->windir_.Unset();
             t->xdg_.Set("relative");
             t->home_.Set(t->sandbox_->C("h"));
         },
         "C:\\h\\.config\\loader", "h/.config/loader"},
        {"outside every drive", [](SystemInfoTest* t) { t->windir_.Set("/proc/self"); }, "", nullptr},
        {"a file in the way",
         [](SystemInfoTest* t) {
             // A regular file cannot have a directory below it, so C:\plain\win cannot be made and
             // the answer is empty.
             t->MakeFile(t->sandbox_->C("plain"));
             t->windir_.Set(t->sandbox_->C("plain/win"));
         },
         "", nullptr},
    };
    for (const WindirCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework ran SetUp once for the whole test. Repeating the pair here keeps
        // directories and settings of one case out of the next.
        TearDown();
        SetUp();
        c.setUp(this);
        // The junk shows that a failing call really writes an empty string.
        char buffer[261] = "junk";
        int length = GetWindowsDirectory(buffer, 260);
        EXPECT_STREQ(buffer, c.dos);
        // The length leaves out the terminator: "C:\a\b\win" gives 10, no answer gives 0.
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.dos)));
        if (c.created != nullptr) {
            EXPECT_EQ(Mode(sandbox_->C(c.created)), 0700);
        }
    }
}

TEST_F(SystemInfoTest, WindowsDirectoryThatDoesNotFitIsNotGiven) {
    char buffer[8] = "junk";
    EXPECT_EQ(GetWindowsDirectory(buffer, sizeof buffer), 0);  // "C:\windows" needs 11
    EXPECT_STREQ(buffer, "");
    // Ten characters and the terminator fill this array exactly, so 11 is the smallest size that
    // succeeds.
    char exact[11];
    EXPECT_EQ(GetWindowsDirectory(exact, sizeof exact), 10);
    EXPECT_STREQ(exact, "C:\\windows");
}

TEST_F(SystemInfoTest, TempDriveAndScreen) {
    // Only the low byte is compared, with the drive letter.
    EXPECT_EQ(GetTempDrive('c') & 0xFF, 'T');
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    // The default size is checked before this call, which changes what later queries return.
    seams::SetScreenSize(800, 600);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
}

}  // namespace
