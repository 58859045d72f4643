// instset list, verify and extract as a user runs them, on install sets
// written byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const int32_t kJan1 = 820454400;       // 1996-01-01 00:00:00 UTC
const int32_t kJan1Noon = 820499400;   // 1996-01-01 12:30:00 UTC
const int32_t kJan2 = 820569600;       // 1996-01-02 08:00:00 UTC

// The two-volume, three-file set: PACKAGE.EXE (20,000-byte image) and
// PACKAGE.V02.
struct WorkedExample {
    std::string install = Filler(1000, 1);
    std::string parts = Filler(5000, 2);
    std::string readme = Filler(3000, 3);
    std::string volume1;
    std::string volume2;

    WorkedExample() {
        volume1 = Volume1(Filler(20000, 9), 150000,
                          FileEntry("INSTALL.EXE", install, kJan1) +
                              FileEntry("PARTS.DAT", parts, kJan1Noon) + LinkEntry("PACKAGE.V02"));
        volume2 = LaterVolume(FileEntry("README.TXT", readme, kJan2));
    }
    void WriteInto(const TempDir& dir) const {
        WriteFile(dir / "PACKAGE.EXE", volume1);
        WriteFile(dir / "PACKAGE.V02", volume2);
    }
};

TEST(WorkedExample, BytesMatchTheDocumentedLayout) {
    WorkedExample set;
    ASSERT_EQ(set.volume1.size(), 26079u);
    ASSERT_EQ(set.volume2.size(), 3032u);
    EXPECT_EQ(set.volume1.substr(20000, 4), std::string("\xF0\x49\x02\x00", 4));
    EXPECT_EQ(set.volume1.substr(20022, 4), std::string("\x00\x24\xE7\x30", 4));
    EXPECT_EQ(set.volume1.substr(26068, 11), std::string("KRVSIG\0\x24\x4E\x00\x00", 11));
    EXPECT_EQ(set.volume2.substr(3021, 11), std::string("KRVSIG\0\0\0\0\0", 11));
}

TEST(WorkedExample, ExtractGivesTheThreeFilesWithTheirTimes) {
    TempDir dir;
    WorkedExample set;
    set.WriteInto(dir);
    std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);

    RunResult r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListDirectory(out), (std::vector<std::string>{"INSTALL.EXE", "PARTS.DAT", "README.TXT"}));
    EXPECT_EQ(ReadFile(out + "/INSTALL.EXE"), set.install);
    EXPECT_EQ(ReadFile(out + "/PARTS.DAT"), set.parts);
    EXPECT_EQ(ReadFile(out + "/README.TXT"), set.readme);
    EXPECT_EQ(ModificationTime(out + "/INSTALL.EXE"), kJan1);
    EXPECT_EQ(ModificationTime(out + "/PARTS.DAT"), kJan1Noon);
    EXPECT_EQ(ModificationTime(out + "/README.TXT"), kJan2);
}

TEST(WorkedExample, ListShowsEntriesLinkAndSummary) {
    TempDir dir;
    WorkedExample().WriteInto(dir);
    RunResult r = RunProgram({InstsetPath(), "list", dir / "PACKAGE.EXE"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "1\tfile\tINSTALL.EXE\t1000\t1996-01-01T00:00:00Z\n"
              "1\tfile\tPARTS.DAT\t5000\t1996-01-01T12:30:00Z\n"
              "1\tlink\tPACKAGE.V02\t0\t1970-01-01T00:00:00Z\n"
              "2\tfile\tREADME.TXT\t3000\t1996-01-02T08:00:00Z\n"
              "3 files, 9000 bytes, 2 volumes, required size 150000 bytes\n");
}

TEST(WorkedExample, VerifyAcceptsIt) {
    TempDir dir;
    WorkedExample().WriteInto(dir);
    RunResult r = RunProgram({InstsetPath(), "verify", dir / "PACKAGE.EXE"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("sound: 3 files, 9000 bytes, 2 volumes"), std::string::npos) << r.out;
}

}  // namespace
