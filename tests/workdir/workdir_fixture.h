// Common ground of the work-directory tests: a drive sandbox with an
// install set on C:, TEMP and the Windows directory under the test's
// control, message boxes recorded, dialogs scripted.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "installset/installset.h"
#include "platform/posix/seams.h"
#include "tests/support/test_support.h"
#include "workdir/workdir.h"

namespace workdir_test {

namespace seams = platform::seams;
using testing_support::DriveSandbox;

const int kDriveC = 3;
const int kDriveT = 20;
const int32_t kRequired = 6000000;
const uint64_t kPlenty = 1000000000;

using testing_support::EnvGuard;

class WorkDirTest : public ::testing::Test {
public:
    WorkDirTest() : temp_("TEMP"), windir_("LOADER_WINDIR") {}

    void SetUp() override {
        sandbox_.reset();
        sandbox_.reset(new DriveSandbox());
        seams::ResetDialogs();
        seams::RecordMessageBoxes();
        seams::SetDriveFreeBytes(kDriveC, kPlenty);
        seams::SetDriveFreeBytes(kDriveT, kPlenty);
        mkdir(sandbox_->C("windows").c_str(), 0700);
        windir_.Set(sandbox_->C("windows"));
        temp_.Unset();
        ctx_ = testing_support::ClearedContext();
        ctx_.hArchive = -1;
    }

    void TearDown() override {
        EndReading();
        hwndMain = nullptr;
        seams::ResetDialogs();
        sandbox_.reset();
    }

    // Ends what the record has read: the volume closed, the note of the
    // volumes it opened and its manifest forgotten. The record is cleared
    // for another run.
    void EndReading() {
        if (ctx_.hArchive >= 0) platform::FileClose(ctx_.hArchive);
        ForgetVolumes(&ctx_);
        ctx_ = testing_support::ClearedContext();
        ctx_.hArchive = -1;
    }

    // The program image in front of the install set; the trailer search
    // needs a file of at least 2064 bytes.
    static std::string Stub() { return "MZ" + testing_support::Filler(3000); }

    // Writes the program file C:\LOADER.EXE with its install set and opens
    // it: volume 1 then stands at its required-size field.
    void OpenInstallSet(const std::string& bytes) {
        testing_support::WriteFile(sandbox_->C("LOADER.EXE"), bytes);
        std::strcpy(ctx_.szArchivePath, "C:\\LOADER.EXE");
        ASSERT_EQ(OpenVolume(&ctx_), 1);
    }
    void OpenInstallSet(int32_t required) {
        OpenInstallSet(testing_support::Volume1(
            Stub(), required, testing_support::FileEntry("SETUP.EXE", "setup", 0)));
    }

    // An install set whose file ends two bytes into the required-size field.
    void OpenCutInstallSet() {
        std::string stub = Stub();
        int32_t firstEntry = static_cast<int32_t>(stub.size() + testing_support::Trailer(0).size() + 2);
        OpenInstallSet(stub + testing_support::Trailer(firstEntry));
    }

    void MakeDir(const std::string& hostPath) { ASSERT_EQ(mkdir(hostPath.c_str(), 0700), 0) << hostPath; }
    void MakeFile(const std::string& hostPath) { testing_support::WriteFile(hostPath, "x"); }

    const std::vector<seams::ShownMessageBox>& Boxes() { return seams::MessageBoxesShown(); }
    const std::vector<seams::ShownDialog>& Dialogs() { return seams::DialogsShown(); }

    EnvGuard temp_;
    EnvGuard windir_;
    std::unique_ptr<DriveSandbox> sandbox_;  // fresh for every SetUp
    LoaderContext ctx_;
};

}  // namespace workdir_test
