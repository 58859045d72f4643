// The free-space check as a user meets it: a drive maps a host directory,
// and a small file system mounted below it has its own room. The loader
// measures the file system that will hold the work directory, so a set
// that does not fit there goes to the prompt instead of filling it up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "tests/support/test_support.h"

using namespace platform;

namespace {

using testing_support::ListDirectory;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// The loader, started in a user and mount namespace of its own in which a
// tmpfs of `size` is mounted at `mountPoint`; nothing of it is seen outside.
RunResult RunWithSmallFileSystem(const std::string& mountPoint, const std::string& size,
                                 const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
                                     "mount -t tmpfs -o size=\"$0\" tmpfs \"$1\" && shift && exec \"$@\"",
                                     size, mountPoint};
    argv.insert(argv.end(), command.begin(), command.end());
    return RunProgram(argv);
}

TEST(FreeSpace, SmallFileSystemBelowTheDriveRootIsMeasuredItself) {
    RunResult probe = RunProgram({"/usr/bin/unshare", "-Urm", "/bin/true"});
    if (probe.exitCode != 0) GTEST_SKIP() << "no user and mount namespaces here: " << probe.err;

    TempDir root;
    for (const char* d : {"c", "c/TINY", "c/PKG", "t", "windows"}) mkdir((root / d).c_str(), 0700);
    WriteFile(root / "setup.sh", "#!/bin/sh\ntouch '" + (root / "setup-ran") + "'\n");
    WriteFile(root / "data.bin", testing_support::Filler(3 << 20));
    RunResult made = RunProgram({testing_support::InstsetPath(), "create", "-o", root / "c/PKG/PACKAGE.EXE",
                                 "--stub", LOADER_PROGRAM, root / "setup.sh", root / "data.bin"});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // C: has gigabytes, C:\TINY one megabyte: TEMP names C:\TINY, where the
    // 3 MB set cannot go. Without a terminal the prompt cannot be shown,
    // and the run ends there, having written nothing.
    RunResult run = RunWithSmallFileSystem(
        root / "c/TINY", "1m",
        {"/usr/bin/env", "LOADER_DRIVES=C=" + (root / "c") + ";T=" + (root / "t"),
         "LOADER_WINDIR=" + (root / "windows"), "TEMP=C:\\TINY", root / "c/PKG/PACKAGE.EXE"});
    EXPECT_EQ(run.exitCode, testing_support::package_exit::kNoRoom) << run.err;
    // Standard error says why nobody is asked, what is missing where, and
    // what the user can do.
    EXPECT_EQ(run.err.rfind(testing_support::kNobodyToAskLine, 0), 0u) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex(std::string("\n\\[") + testing_support::kLoaderCaption + "\\]\nThere is not enough free space to extract the "
                            "installation\\.\nIt needs [0-9]{7} bytes, and " +
                            (root / "c/TINY") +
                            "\nhas [0-9]{6,7} bytes free\\.\nFree space there, or choose another place for the\n"
                            "temporary files, then start the installation again\\.\n$")))
        << run.err;
    EXPECT_FALSE(testing_support::FileExists(root / "setup-ran"));
    EXPECT_TRUE(ListDirectory(root / "t").empty());

}

}  // namespace
