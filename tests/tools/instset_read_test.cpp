// instset list, verify and extract as a user runs them, on install sets
// written byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

namespace {

// ------------------------------------------------------ calls and problems

TEST(InstsetCalls, WrongCallsPrintUsageAndExit2) {
    const std::vector<std::vector<std::string>> calls = {
        {},
        {"frobnicate"},
        {"list"},
        {"list", "a", "b"},
        {"verify", "--bogus", "x"},
        {"extract", "set.exe"},
        {"extract", "-C"},
        {"extract", "set.exe", "-C", "dir", "extra"},
    };
    for (const auto& call : calls) {
        std::vector<std::string> argv = {InstsetPath()};
        argv.insert(argv.end(), call.begin(), call.end());
        RunResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(call);
        EXPECT_NE(r.err.find("usage: instset"), std::string::npos) << r.err;
    }
    for (const char* command : {"list", "verify", "extract"}) {
        RunResult r = RunProgram({InstsetPath(), command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(std::string("usage: instset ") + command), std::string::npos);
    }
}

TEST(InstsetVerify, NamesTheFirstProblemWithVolumeAndOffset) {
    TempDir dir;
    std::string stub = Filler(3000);
    struct {
        const char* what;
        std::string volume1;
        std::string volume2;
        std::string volume;  // which file the message names
        std::string message;
    } cases[] = {
        {"too short", Filler(100), "", "PACKAGE.EXE", "offset 0: the volume is 100 bytes long"},
        {"no trailer", Filler(5000), "", "PACKAGE.EXE", "offset 2936: no trailer signature"},
        {"offset below 4", stub + Le32(1) + FileEntry("A", "a", 1) + Trailer(2), "", "PACKAGE.EXE",
         "offset 3024: the first-entry offset cannot be used"},
        {"cut required size", Filler(3000) + "KRVSIG" + std::string(1, '\0') + Le32(3011 + 4), "",
         "PACKAGE.EXE", "offset 3011: the required-size field is cut short"},
        {"bad name", Volume1(stub, 1, RawHeader(0, 2, "..", 0, 1)), "", "PACKAGE.EXE",
         "offset 3004: the entry name \"..\" is not a plain file name"},
        {"negative size", Volume1(stub, 1, RawHeader(0, 1, "A", -5, 1)), "", "PACKAGE.EXE",
         "offset 3004: negative data size -5"},
        {"duplicate", Volume1(stub, 1, FileEntry("A.TXT", "1", 1) + FileEntry("a.txt", "2", 1)), "",
         "PACKAGE.EXE", "offset 3021: the name \"a.txt\" is used twice"},
        {"past the trailer", Volume1(stub, 1, RawHeader(0, 1, "A", 50, 1) + "short"), "", "PACKAGE.EXE",
         "offset 3004: the data of \"A\" (50 bytes) runs past the trailer at offset 3021"},
        {"link first", Volume1(stub, 1, LinkEntry("PACKAGE.V02")), LaterVolume(FileEntry("A", "", 1), 2100),
         "PACKAGE.EXE", "offset 3004: the first entry is a volume link"},
        {"missing volume", Volume1(stub, 1, FileEntry("A", "", 1) + LinkEntry("PACKAGE.V02")), "",
         "PACKAGE.V02", "offset 0: cannot open the volume"},
        {"loop", Volume1(stub, 1, FileEntry("A", "", 1) + LinkEntry("PACKAGE.V02")),
         LaterVolume(LinkEntry("PACKAGE.EXE"), 2100), "PACKAGE.EXE",
         "offset 0: a volume link leads back to this volume"},
        {"cut header in volume 2", Volume1(stub, 1, FileEntry("A", "", 1) + LinkEntry("PACKAGE.V02")),
         Filler(2100) + FileEntry("B", "b", 1) + Trailer(2124) + std::string("\0\x05", 2), "PACKAGE.V02",
         "offset 2124: the entry header is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "PACKAGE.EXE", c.volume1);
        unlink((dir / "PACKAGE.V02").c_str());
        if (!c.volume2.empty()) WriteFile(dir / "PACKAGE.V02", c.volume2);
        RunResult r = RunProgram({InstsetPath(), "verify", dir / "PACKAGE.EXE"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("instset: " + (dir / c.volume) + ": " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one problem, one line";
    }
}

TEST(InstsetVerify, ProgramFileWithoutAnExtensionIsRefused) {
    // The loader adds ".EXE" to its own name when it has no dot.
    TempDir dir;
    WriteFile(dir / "package", Volume1(Filler(3000), 1, FileEntry("SETUP.EXE", "s", 1)));
    for (const char* command : {"verify", "list"}) {
        RunResult r = RunProgram({InstsetPath(), command, dir / "package"});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_NE(r.err.find("the loader would look for " + (dir / "package.EXE")), std::string::npos)
            << r.err;
    }
}

TEST(InstsetExtract, FailureShowsTheReportAndRemovesWhatItExtracted) {
    TempDir dir;
    std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    WriteFile(out + "/MINE.TXT", "the user's");
    // Two files, then a link to a volume that is not there.
    WriteFile(dir / "PACKAGE.EXE",
              Volume1(Filler(3000), 1,
                      FileEntry("SETUP.EXE", "s", 1) + FileEntry("DATA.BIN", Filler(9000), 1) +
                          LinkEntry("PACKAGE.V02")));
    RunResult r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "While opening " + (dir / "PACKAGE.V02") + "...\n" + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(ListDirectory(out), std::vector<std::string>{"MINE.TXT"}) << "DIR and its own files stay";

    // A name already in DIR: the existing file is left alone.
    WriteFile(dir / "PACKAGE.EXE", Volume1(Filler(3000), 1, FileEntry("NEW.TXT", "n", 1) +
                                                                FileEntry("MINE.TXT", "theirs", 1)));
    r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "While opening " + out + "/MINE.TXT...\n" + std::strerror(EEXIST) + "\n");
    EXPECT_EQ(ListDirectory(out), std::vector<std::string>{"MINE.TXT"});
    EXPECT_EQ(ReadFile(out + "/MINE.TXT"), "the user's");

    r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", dir / "nowhere"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not an existing directory"), std::string::npos);
}

}  // namespace
