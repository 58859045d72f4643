// instset list, verify and extract as a user runs them, on install sets
// written byte by byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "installset/installset.h"
#include "tests/support/test_support.h"
#include "tools/instset/reading.h"

using namespace testing_support;

namespace {

const int32_t kJan1 = 820454400;       // 1996-01-01 00:00:00 UTC
const int32_t kJan1Noon = 820499400;   // 1996-01-01 12:30:00 UTC
const int32_t kJan2 = 820569600;       // 1996-01-02 08:00:00 UTC

// The two-volume, three-file set: PACKAGE.EXE (20,000-byte image) and
// PACKAGE.V02.
struct WorkedExample {
    // The three contents have different lengths, 1000 + 5000 + 3000 = 9000 bytes, which is the
    // total the list and verify tests expect in the summary. The members are initialised before
    // the constructor body runs, so the volumes below can be built from them.
    std::string install = Filler(1000, 1);
    std::string parts = Filler(5000, 2);
    std::string readme = Filler(3000, 3);
    std::string volume1;
    std::string volume2;

    // An entry takes 11 bytes besides its name and data: a kind byte, a two-byte name length, then
    // after the name a four-byte size and a four-byte time. Volume 1 is thus 20000 + 4 (required
    // size) + 1022 + 5020 + 22 (the link) + 11 (the trailer) = 26079 bytes.
    WorkedExample() {
        volume1 = Volume1(Filler(20000, 9), 150000,
                          FileEntry("INSTALL.EXE", install, kJan1) +
                              FileEntry("PARTS.DAT", parts, kJan1Noon) + LinkEntry("PACKAGE.V02"));
        // Volume 2 carries neither a program image nor a required-size field: its single entry
        // begins at offset 0. Its length is 11 + 10 + 3000 for the entry and 11 for the trailer,
        // 3032 in all.
        volume2 = LaterVolume(FileEntry("README.TXT", readme, kJan2));
    }
    // Both files must land in the same directory under these exact names, because the link entry
    // stores only the bare name PACKAGE.V02.
    void WriteInto(const TempDir& dir) const {
        WriteFile(dir / "PACKAGE.EXE", volume1);
        WriteFile(dir / "PACKAGE.V02", volume2);
    }
};

// Pins the bytes the fixture builders produce. The other tests here compute their offsets from the
// same layout, so if this one fails, their expected offsets are suspect before the tool is.
TEST(WorkedExample, BytesMatchTheDocumentedLayout) {
    WorkedExample set;
    ASSERT_EQ(set.volume1.size(), 26079u);
    ASSERT_EQ(set.volume2.size(), 3032u);
    // The required size sits right behind the image, little-endian: 0x000249F0 is 150000. The
    // explicit length is needed because the literal holds zero bytes, at the first of which a
    // std::string built from a plain literal would stop.
    EXPECT_EQ(set.volume1.substr(20000, 4), std::string("\xF0\x49\x02\x00", 4));
    // The time field of the first entry: 20004 + 3 (kind and name length) + 11 (the name) + 4 (the
    // size) = 20022. Read little-endian, the bytes are 0x30E72400, which is 820454400, kJan1.
    EXPECT_EQ(set.volume1.substr(20022, 4), std::string("\x00\x24\xE7\x30", 4));
    // The trailer is the last 11 bytes, 26079 - 11 = 26068: a seven-byte mark ending in a zero
    // byte, then the little-endian offset of the first entry. 0x4E24 is 20004, just behind the
    // image and the required-size field.
    EXPECT_EQ(set.volume1.substr(26068, 11), std::string("KRVSIG\0\x24\x4E\x00\x00", 11));
    // Here the first-entry offset is 0, since the volume opens with its entry. Only volume 1 has
    // the required-size field in front, which is why an offset below 4 is an error there.
    EXPECT_EQ(set.volume2.substr(3021, 11), std::string("KRVSIG\0\0\0\0\0", 11));
}

TEST(WorkedExample, ExtractGivesTheThreeFilesWithTheirTimes) {
    TempDir dir;
    WorkedExample set;
    set.WriteInto(dir);
    std::string out = dir / "out";
    // extract does not create the directory named by -C.
    // FailureShowsTheReportAndRemovesWhatItExtracted checks that a missing one is refused.
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);

    RunResult r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The exact listing also proves that the link entry leaves no PACKAGE.V02 behind in the output
    // directory.
    EXPECT_EQ(ListDirectory(out), (std::vector<std::string>{"INSTALL.EXE", "PARTS.DAT", "README.TXT"}));
    EXPECT_EQ(ReadFile(out + "/INSTALL.EXE"), set.install);
    EXPECT_EQ(ReadFile(out + "/PARTS.DAT"), set.parts);
    EXPECT_EQ(ReadFile(out + "/README.TXT"), set.readme);
    EXPECT_EQ(ModificationTime(out + "/INSTALL.EXE"), kJan1);
    EXPECT_EQ(ModificationTime(out + "/PARTS.DAT"), kJan1Noon);
    EXPECT_EQ(ModificationTime(out + "/README.TXT"), kJan2);
}

// The first column is the number of the volume that holds the entry. The link has a line of its
// own with size 0 and time 0, but the summary does not count it: four lines, three files.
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
    // Only a part of the line is looked for, so the path in front and the required size behind it
    // are left open here. The required-size test further down compares the whole line.
    EXPECT_NE(r.out.find("sound: 3 files, 9000 bytes, 2 volumes"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// ------------------------------------------------------ calls and problems

// A wrong call says in one line what is wrong and where the help is; the
// whole help is not printed.
TEST(InstsetCalls, WrongCallsSayWhatIsWrongInOneLineAndExit2) {
    // The names in these calls (a, set.exe, dir) need not exist: the call is judged before a file
    // is opened. When two things are wrong, the table also fixes which is reported: "extract -C"
    // lacks both a directory and a SET, and the message is about -C.
    const struct {
        std::vector<std::string> call;
        std::string err;
    } calls[] = {
        {{}, "instset: COMMAND is missing\nTry 'instset --help'.\n"},
        {{"frobnicate"}, "instset: unknown command \"frobnicate\"\nTry 'instset --help'.\n"},
        {{"list"}, "instset list: SET is missing: name the install set's program file\nTry 'instset list --help'.\n"},
        {{"list", "a", "b"}, "instset list: unexpected argument \"b\"\nTry 'instset list --help'.\n"},
        {{"verify", "--bogus", "x"}, "instset verify: unknown option \"--bogus\"\nTry 'instset verify --help'.\n"},
        {{"verify"},
         "instset verify: SET is missing: name the install set's program file\nTry 'instset verify --help'.\n"},
        {{"extract", "set.exe"},
         "instset extract: -C DIR is missing: name the directory to extract into\nTry 'instset extract --help'.\n"},
        {{"extract", "-C"}, "instset extract: -C needs a directory\nTry 'instset extract --help'.\n"},
        {{"extract", "set.exe", "-C", "dir", "extra"},
         "instset extract: unexpected argument \"extra\"\nTry 'instset extract --help'.\n"},
        {{"extract", "-C", "dir"},
         "instset extract: SET is missing: name the install set's program file\nTry 'instset extract --help'.\n"},
        {{"create"}, "instset create: no output: give -o OUT\nTry 'instset create --help'.\n"},
    };
    for (const auto& c : calls) {
        std::vector<std::string> argv = {InstsetPath()};
        argv.insert(argv.end(), c.call.begin(), c.call.end());
        RunResult r = RunProgram(argv);
        // Exit code 2 is kept for a wrong call, while a set that cannot be read or extracted gives
        // 1. A script can tell the two apart by this.
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(c.call);
        // Compared whole, not by its start, so that help text added behind the two lines would
        // fail the test.
        EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.call);
        EXPECT_EQ(r.out, "");
    }
}

// GNU style: instset --version, and --version after any command.
TEST(InstsetCalls, VersionIsShownForTheToolAndEveryCommand) {
    // "verify x --version" shows that the option wins even behind a SET argument, with no attempt
    // to open x.
    const std::vector<std::vector<std::string>> calls = {
        {"--version"}, {"list", "--version"}, {"verify", "x", "--version"},
        {"extract", "--version"}, {"create", "--version"}};
    for (const auto& call : calls) {
        std::vector<std::string> argv = {InstsetPath()};
        argv.insert(argv.end(), call.begin(), call.end());
        RunResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(call);
        // INSTSET_VERSION is a string literal macro that the compiler joins with its neighbours,
        // so the test must be built with the same value as the tool.
        EXPECT_EQ(r.out, "instset " INSTSET_VERSION "\n") << ::testing::PrintToString(call);
        EXPECT_EQ(r.err, "");
    }
    RunResult help = RunProgram({InstsetPath(), "--help"});
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // same idiom is used for messages below. Help opens with the very line that --version prints.
    EXPECT_EQ(help.out.rfind("instset " INSTSET_VERSION "\n\nusage: instset COMMAND", 0), 0u) << help.out;
}

TEST(InstsetCalls, HelpOfEachCommand) {
    for (const char* command : {"list", "verify", "extract"}) {
        RunResult r = RunProgram({InstsetPath(), command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(std::string("usage: instset ") + command), std::string::npos);
    }
}

// Each case holds one damaged set. verify must exit 1, leave standard output empty and print a
// single line that starts with the file at fault and a byte offset in it. The offsets are worked
// out from the layout: 3000 bytes of program, 4 of required size, so the first entry is at 3004.
TEST(InstsetVerify, NamesTheFirstProblemWithVolumeAndOffset) {
    TempDir dir;
    // A stub that is no Windows program puts the set under the POSIX loader's naming rules. Names
    // that only Windows refuses then pass, and a later fault in the same header is reported
    // instead.
    std::string stub = Filler(3000);
    // PeProgram adds 1024 bytes around the 1976 given, 3000 in all. The same entries behind pe and
    // behind stub therefore have the same offsets, and only the naming rules differ.
    std::string pe = PeProgram(true, Filler(1976));  // as long: the same offsets, Windows rules
    // Entries add 11 bytes to name and data, so the entry after "A" without data is at 3004 + 12 =
    // 3016, after "A.TXT" with one byte at 3021, and after "SETUP.EXE" with one byte at 3025. For
    // "no trailer" the offset is where the search begins: 5000 - 2064 = 2936. In "offset below 4"
    // it is the trailer's own field: 3004 + 13 (the entry) + 7 (the mark) = 3024.
    struct {
        const char* what;
        // Some volumes are put together by hand because the builders give only sound ones. In "cut
        // required size" the trailer claims a first entry at 3015, which puts the required-size
        // field at 3011, exactly the end of the file. RawHeader takes the name length and data
        // size apart from the name and data, so they can disagree.
        std::string volume1;
        // Empty when the set has no second volume; the loop then makes sure that no PACKAGE.V02
        // exists. In the two cut-header cases the trailer's offset points behind the trailer
        // itself, 2100 + 13 + 11 = 2124, where only a few bytes of a header remain.
        std::string volume2;
        std::string volume;  // which file the message names
        // Only the start of the message behind the path, so many cases stop before its end. Names
        // appear escaped: the stored a\b is shown with its backslash doubled. The limits differ by
        // kind: 260 bytes for the length field, 248 for a file's name, and 260 characters for the
        // whole path a link leads to, which is why that case depends on the length of the
        // temporary directory.
        std::string message;
    } cases[] = {
        {"too short", Filler(100), "", "PACKAGE.EXE", "offset 0: the volume is 100 bytes long"},
        {"no trailer", Filler(5000), "", "PACKAGE.EXE", "offset 2936: not an install set: nothing marks the end of one in its last 2064 bytes"},
        {"offset below 4", stub + Le32(1) + FileEntry("A", "a", 1) + Trailer(2), "", "PACKAGE.EXE",
         "offset 3024: the first-entry offset cannot be used"},
        {"cut required size", Filler(3000) + "KRVSIG" + std::string(1, '\0') + Le32(3011 + 4), "",
         "PACKAGE.EXE", "offset 3011: the required-size field is cut short"},
        {"bad name", Volume1(stub, 1, RawHeader(0, 2, "..", 0, 1)), "", "PACKAGE.EXE",
         "offset 3004: the entry name \"..\" is not a plain file name"},
        {"a backslash in a name", Volume1(stub, 1, RawHeader(0, 3, "a\\b", 0, 1)), "", "PACKAGE.EXE",
         "offset 3004: the entry name \"a\\\\b\" is not a plain file name"},
        {"a zero byte in a name", Volume1(stub, 1, RawHeader(0, 3, std::string("a\0\x1b", 3), 0, 1)), "",
         "PACKAGE.EXE", "offset 3004: the entry name \"a\\x00\\e\" is not a plain file name"},
        {"negative size", Volume1(stub, 1, RawHeader(0, 1, "A", -5, 1)), "", "PACKAGE.EXE",
         "offset 3004: negative data size -5"},
        {"empty name", Volume1(stub, 1, RawHeader(0, 0, "", 1, 1) + "x"), "", "PACKAGE.EXE",
         "offset 3004: the entry name is empty"},
        {"name length over 260", Volume1(stub, 1, RawHeader(0, 261, std::string(261, 'N'), 1, 1)), "",
         "PACKAGE.EXE", "offset 3004: the entry name length 261 exceeds 260 bytes"},
        {"duplicate", Volume1(stub, 1, FileEntry("A.TXT", "1", 1) + FileEntry("a.txt", "2", 1)), "",
         "PACKAGE.EXE", "offset 3021: the name \"a.txt\" is used twice"},
        // Windows compares names without regard to case, not only ASCII
        // case; it opens a device for a link's name as for a file's.
        {"names differing in non-ASCII case, Windows",
         Volume1(pe, 1, FileEntry("\xE9.txt", "1", 1) + FileEntry("\xC9.txt", "2", 1)), "", "PACKAGE.EXE",
         "offset 3021: the name \"\xC3\x89.txt\" is used twice"},
        {"a link named NUL, Windows", Volume1(pe, 1, FileEntry("A", "", 1) + LinkEntry("NUL")), "", "PACKAGE.EXE",
         "offset 3016: the entry name \"NUL\" cannot be created on Windows: it names the device NUL"},
        {"a link named COM1, Windows", Volume1(pe, 1, FileEntry("A", "", 1) + LinkEntry("com1.v02")), "",
         "PACKAGE.EXE",
         "offset 3016: the entry name \"com1.v02\" cannot be created on Windows: it names the device COM1"},
        {"a file named CONIN$, Windows", Volume1(pe, 1, FileEntry("A", "", 1) + FileEntry("CONIN$", "x", 1)), "",
         "PACKAGE.EXE",
         "offset 3016: the entry name \"CONIN$\" cannot be created on Windows: it names the device CONIN$"},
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
        {"header cut after its name", Volume1(stub, 1, FileEntry("A", "", 1) + LinkEntry("PACKAGE.V02")),
         Filler(2100) + FileEntry("B", "b", 1) + Trailer(2124) + RawHeader(0, 1, "C", 1, 1).substr(0, 6),
         "PACKAGE.V02", "offset 2124: the entry header is cut short"},
        // Names extract refuses, or that the loader of the program file's
        // platform could not create; after a sound first entry of 21 bytes.
        {"a star", Volume1(stub, 1, FileEntry("SETUP.EXE", "s", 1) + FileEntry("a*b", "x", 1)), "",
         "PACKAGE.EXE", "offset 3025: the entry name \"a*b\" cannot be created by the POSIX loader: it holds ? or *"},
        {"a star on Windows", Volume1(pe, 1, FileEntry("SETUP.EXE", "s", 1) + FileEntry("a*b", "x", 1)), "",
         "PACKAGE.EXE", "offset 3025: the entry name \"a*b\" cannot be created on Windows: it holds one of"},
        {"a question mark on Windows", Volume1(pe, 1, FileEntry("SETUP.EXE", "s", 1) + FileEntry("q?", "x", 1)), "",
         "PACKAGE.EXE", "offset 3025: the entry name \"q?\" cannot be created on Windows: it holds one of"},
        {"a control character on Windows",
         Volume1(pe, 1, FileEntry("SETUP.EXE", "s", 1) + FileEntry("a\x7f\x01", "x", 1)), "", "PACKAGE.EXE",
         "offset 3025: the entry name \"a\\x7F\\x01\" cannot be created on Windows: it holds a control"},
        {"a device on Windows", Volume1(pe, 1, FileEntry("SETUP.EXE", "s", 1) + FileEntry("con.txt", "x", 1)), "",
         "PACKAGE.EXE", "offset 3025: the entry name \"con.txt\" cannot be created on Windows: it names the device CON"},
        {"a trailing blank on Windows", Volume1(pe, 1, FileEntry("SETUP.EXE", "s", 1) + FileEntry("A ", "x", 1)), "",
         "PACKAGE.EXE", "offset 3025: the entry name \"A \" cannot be created on Windows: it ends in a dot"},
        // The Windows loader refuses the header for its name before it
        // reads the size, a file's or a link's.
        {"a device and a negative size on Windows",
         Volume1(pe, 1, FileEntry("SETUP.EXE", "s", 1) + RawHeader(0, 5, "aux.c", -1, 1)), "", "PACKAGE.EXE",
         "offset 3025: the entry name \"aux.c\" cannot be created on Windows: it names the device AUX"},
        {"a negative size after a name only Windows refuses",
         Volume1(stub, 1, FileEntry("SETUP.EXE", "s", 1) + RawHeader(0, 5, "aux.c", -1, 1)), "", "PACKAGE.EXE",
         "offset 3025: negative data size -1"},
        {"a link named like a device and a negative size on Windows",
         Volume1(pe, 1, FileEntry("SETUP.EXE", "s", 1) + RawHeader(1, 5, "aux.c", -1, 1)), "", "PACKAGE.EXE",
         "offset 3025: the entry name \"aux.c\" cannot be created on Windows: it names the device AUX"},
        {"249 bytes", Volume1(stub, 1, FileEntry(std::string(249, 'N'), "x", 1)), "", "PACKAGE.EXE",
         "offset 3004: the entry name \"" + std::string(249, 'N') + "\" is 249 bytes long, more than the 248"},
        {"a link Windows cannot open", Volume1(pe, 1, FileEntry("A", "", 1) + LinkEntry("P|Q.V02")), "",
         "PACKAGE.EXE", "offset 3016: the entry name \"P|Q.V02\" cannot be created on Windows"},
        {"a link path over 260 characters",
         Volume1(stub, 1, FileEntry("A", "", 1) + LinkEntry(std::string(250, 'V'))), "", "PACKAGE.EXE",
         "offset 3016: the volume link \"" + std::string(250, 'V') + "\" leads to a path of " +
             std::to_string(2 + dir.path().size() + 1 + 250) + " characters, more than the 260"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "PACKAGE.EXE", c.volume1);
        // The cases share one directory. Without this, "missing volume" would find the PACKAGE.V02
        // that "link first" wrote just before and would not fail as expected.
        unlink((dir / "PACKAGE.V02").c_str());
        if (!c.volume2.empty()) WriteFile(dir / "PACKAGE.V02", c.volume2);
        RunResult r = RunProgram({InstsetPath(), "verify", dir / "PACKAGE.EXE"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("instset verify: " + (dir / c.volume) + ": " + c.message, 0), 0u) << r.err;
        // Reading stops at the first problem. Counting line ends also shows that a name holding
        // control characters has not broken the message in two.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one problem, one line";
    }
}

// Names Windows would give to a device or another file, or refuses: the
// POSIX loader extracts them, so a set whose program file is no Windows
// program is sound with a warning for each, and list and extract take it
// whole; the same set behind a Windows program is refused at the first,
// as the Windows loader refuses it, and extract leaves nothing.
TEST(InstsetNames, NamesOnlyWindowsRefusesAreSoundForThePosixLoaderOnly) {
    // name is what the entry stores and what the extracted file is called; shown is its escaped
    // form. They differ only for the name with a tab, which must not look like a column in the
    // listing.
    const struct {
        std::string name;
        std::string shown;  // in the messages and the listing
        std::string rule;
    } names[] = {{"aux.c", "aux.c", "it names the device AUX"},
                 {"con.h", "con.h", "it names the device CON"},
                 {"notes.", "notes.", "it ends in a dot or a blank"},
                 {"nul", "nul", "it names the device NUL"},
                 {"trailing ", "trailing ", "it ends in a dot or a blank"},
                 {"a<b>", "a<b>", "it holds one of < > \" | ? *"},
                 {"tab\tname", "tab\\tname", "it holds a control character"}};
    const size_t count = std::size(names);
    // A sound first entry, so that the refused names are not also the setup program at the head of
    // the set. It takes 11 + 8 + 5 = 24 bytes, which puts "aux.c" at 3028 and "con.h" 11 + 5 + 13
    // bytes later at 3057.
    std::string entries = FileEntry("SETUP.SH", "setup", kJan1);
    std::vector<int64_t> offsets;
    for (size_t i = 0; i < count; ++i) {
        // Taken before the entry is appended: the length so far is the distance from the first
        // entry, at 3004, to the one about to be added.
        offsets.push_back(3004 + static_cast<int64_t>(entries.size()));
        // Contents and times differ from name to name, the times by one second each, so that files
        // mixed up during extraction would be noticed below.
        entries += FileEntry(names[i].name, "data of " + names[i].name, kJan1 + static_cast<int32_t>(i));
    }
    // The rest lies in a volume whose name Windows refuses too.
    const int64_t linkOffset = 3004 + static_cast<int64_t>(entries.size());
    // The link must come last in the volume, since reading goes on in the volume it names. Its
    // offset was taken just above for the last warning.
    entries += LinkEntry("P|Q.V02");
    const std::string volume2 = LaterVolume(FileEntry("README.TXT", "read me", kJan2), 2100);

    for (bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "behind a Windows program" : "behind a POSIX stub");
        TempDir dir;
        const std::string set = dir / "PACKAGE.EXE";
        // The program image alone decides which rules apply. The entries are the same bytes at the
        // same offsets in both rounds.
        WriteFile(set, Volume1(windows ? PeProgram(true, Filler(1976)) : Filler(3000), 1, entries));
        WriteFile(dir / "P|Q.V02", volume2);
        const std::string out = dir / "out";
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        RunResult verify = RunProgram({InstsetPath(), "verify", set});
        RunResult list = RunProgram({InstsetPath(), "list", set});
        RunResult extract = RunProgram({InstsetPath(), "extract", set, "-C", out});

        if (windows) {
            const std::string first = "offset " + std::to_string(offsets[0]) + ": the entry name \"aux.c\" " +
                                      "cannot be created on Windows: it names the device AUX";
            EXPECT_EQ(verify.exitCode, 1);
            EXPECT_EQ(verify.err, "instset verify: " + set + ": " + first + "\n");
            EXPECT_EQ(list.exitCode, 1);
            // list prints entries as it reads them, so SETUP.SH may already be out, but the entry
            // whose header is refused must not be.
            EXPECT_EQ(list.out.find("aux.c"), std::string::npos) << "its header is refused: " << list.out;
            EXPECT_NE(list.err.find(first), std::string::npos) << list.err;
            EXPECT_EQ(extract.exitCode, 1);
            EXPECT_EQ(extract.err.rfind("While reading " + set + "...\n", 0), 0u) << extract.err;
            // SETUP.SH stands before the refused name and is sound by itself, yet it must not
            // remain: extraction gives either the whole set or nothing.
            EXPECT_EQ(ListDirectory(out), std::vector<std::string>{}) << "nothing is left";
            continue;
        }
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        // The seven listed names plus SETUP.SH in volume 1 and README.TXT in volume 2 make nine
        // files.
        EXPECT_NE(verify.out.find("sound: " + std::to_string(count + 2) + " files"), std::string::npos)
            << verify.out;
        // The warnings are compared as one text, so their order counts too: ascending offsets,
        // with the link's warning last. None may be missing, repeated or added.
        std::string warnings;
        for (size_t i = 0; i < count; ++i)
            warnings += "instset verify: warning: " + set + ": offset " + std::to_string(offsets[i]) +
                        ": the entry name \"" + names[i].shown + "\" cannot be created on Windows: " +
                        names[i].rule + " (the POSIX loader extracts it; the set would not extract on "
                        "Windows)\n";
        warnings += "instset verify: warning: " + set + ": offset " + std::to_string(linkOffset) +
                    ": the entry name \"P|Q.V02\" cannot be created on Windows: it holds one of < > \" | ? * "
                    "(the POSIX loader extracts it; the set would not extract on Windows)\n";
        EXPECT_EQ(verify.err, warnings);
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_EQ(extract.exitCode, 0) << extract.err;
        std::vector<std::string> expected = {"README.TXT", "SETUP.SH"};
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(names[i].name);
            EXPECT_NE(list.out.find("\tfile\t" + names[i].shown + "\t"), std::string::npos) << list.out;
            // The file is looked up under its stored name, not the shown one: escaping belongs to
            // messages and must not change what is written to disk.
            EXPECT_EQ(ReadFile(out + "/" + names[i].name), "data of " + names[i].name);
            EXPECT_EQ(ModificationTime(out + "/" + names[i].name), kJan1 + static_cast<int64_t>(i));
            expected.push_back(names[i].name);
        }
        // The expected names are gathered in table order, so they are sorted to match the order of
        // the directory listing.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListDirectory(out), expected);
        EXPECT_EQ(ReadFile(out + "/README.TXT"), "read me");
    }
}

// Output that no name can take over: nothing but printable text, line
// ends and (in a listing) the tabs between the columns.
void ExpectOnlyText(const std::string& output, bool tabs) {
    for (size_t i = 0; i < output.size(); ++i) {
        // Plain char may be signed. Without the cast a byte such as 0xC3 would be negative, count
        // as less than 0x20, and make ordinary UTF-8 letters fail.
        const unsigned char b = static_cast<unsigned char>(output[i]);
        // In UTF-8 the controls U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F. So C2 9B is
        // caught, while C2 A0 and the letter C3 A4 pass. The bound on i comes first so that the
        // next byte is not read past the end.
        const bool c1 = b == 0xC2 && i + 1 < output.size() && static_cast<unsigned char>(output[i + 1]) < 0xA0;
        EXPECT_FALSE((b < 0x20 && b != '\n' && !(tabs && b == '\t')) || b == 0x7F || c1)
            << "byte " << static_cast<int>(b) << " at " << i << " in: " << ::testing::PrintToString(output);
    }
}

// Names that would recolour the terminal, set its title, forge a line or a
// column, or are no text at all, as list and verify show them; ordinary
// names as they are.
struct ShownNameCase {
    const char* what;
    std::string name;   // as stored
    std::string shown;  // in the listing and the messages
    bool windows;       // behind a Windows program: decoded from 1252
};

// Bytes that form no valid UTF-8 are shown as \xNN one by one, while valid letters stay as they
// are. Behind a Windows program the byte E4 becomes the UTF-8 pair C3 A4, and 81, which has no
// character in 1252, stays an escape. Some literals are split because a hex escape takes in all
// the hex digits that follow: "\x9B31m" in one piece would not be the byte 9B and then "31m".
const ShownNameCase kShownNames[] = {
    {"colour and title", "\x1b[31mRED\x1b]0;pwned\a", "\\e[31mRED\\e]0;pwned\\a", false},
    {"a line feed", "a\nb", "a\\nb", false},
    {"a tab", "col\tumn", "col\\tumn", false},
    {"a carriage return", "over\rwrite", "over\\rwrite", false},
    {"other control characters", std::string("\x01\x1f\x7f", 3), "\\x01\\x1F\\x7F", false},
    {"a C1 control", "\xC2\x9B" "31m", "\\xC2\\x9B31m", false},
    {"bytes that are no UTF-8", "caf\xE9\xFF.txt", "caf\\xE9\\xFF.txt", false},
    {"a truncated sequence", "a\xE2\x82", "a\\xE2\\x82", false},
    {"UTF-8 letters and blanks", "\xC3\x9C" "ber blick \xE6\x97\xA5.txt", "\xC3\x9C" "ber blick \xE6\x97\xA5.txt", false},
    {"a plain name", "README.TXT", "README.TXT", false},
    {"1252 decoded", "\xE4rger.txt", "\xC3\xA4rger.txt", true},
    {"a byte 1252 does not define", "\x81x.txt", "\\x81x.txt", true},
};

TEST(InstsetNames, ListAndVerifyShowEveryNameAsText) {
    for (const ShownNameCase& c : kShownNames) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string set = dir / "PACKAGE.EXE";
        const std::string stub = c.windows ? PeProgram(true, Filler(1976)) : Filler(3000);
        const std::string setup = FileEntry("SETUP.SH", "s", 1);
        // The named entry is second, behind a plain one, so that the exact listing below also
        // shows the line before it undisturbed by the name.
        WriteFile(set, Volume1(stub, 1, setup + FileEntry(c.name, "x", kJan1)));
        RunResult list = RunProgram({InstsetPath(), "list", set});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        // The whole output is compared: a forged line or column would change it even where each
        // byte is printable.
        EXPECT_EQ(list.out, "1\tfile\tSETUP.SH\t1\t1970-01-01T00:00:01Z\n1\tfile\t" + c.shown +
                                "\t1\t1996-01-01T00:00:00Z\n2 files, 2 bytes, 1 volume, required size 1 bytes\n");
        ExpectOnlyText(list.out, true);

        // The name twice: verify's problem names it.
        WriteFile(set, Volume1(stub, 1, setup + FileEntry(c.name, "x", kJan1) + FileEntry(c.name, "y", kJan1)));
        RunResult verify = RunProgram({InstsetPath(), "verify", set});
        EXPECT_EQ(verify.exitCode, 1);
        // The second use of the name is the third entry: 3004, plus 20 for SETUP.SH with its one
        // byte, plus 11 + 1 and the name's length. The stored length counts, not the shown one;
        // for README.TXT the offset is 3004 + 20 + 12 + 10 = 3046.
        const std::string problem = "instset verify: " + set + ": offset " + std::to_string(3004 + 20 + 12 + c.name.size()) +
                                    ": the name \"" + c.shown + "\" is used twice";
        EXPECT_NE(verify.err.find(problem), std::string::npos) << verify.err;
        ExpectOnlyText(verify.err, false);
    }
}

// A volume's name comes from the set: its path is shown as text too, in
// the listing, verify's problem and extract's report.
TEST(InstsetNames, AVolumeNamedToTakeOverTheTerminalIsShownAsText) {
    TempDir dir;
    const std::string set = dir / "PACKAGE.EXE";
    // The volume named here is not written, so the three commands all fail on opening it and each
    // has to print its path.
    WriteFile(set, Volume1(Filler(3000), 1, FileEntry("A", "", 1) + LinkEntry("P\x1b[2J\n.V02")));
    const std::string shown = dir / "P\\e[2J\\n.V02";
    const std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    RunResult list = RunProgram({InstsetPath(), "list", set});
    RunResult verify = RunProgram({InstsetPath(), "verify", set});
    RunResult extract = RunProgram({InstsetPath(), "extract", set, "-C", out});
    EXPECT_EQ(list.exitCode, 1);
    // The link's own line is printed before the volume it names is opened, so the listing shows
    // the escaped name although the command fails.
    EXPECT_NE(list.out.find("1\tlink\tP\\e[2J\\n.V02\t0\t"), std::string::npos) << list.out;
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.err.find("instset verify: " + shown + ": offset 0: cannot open the volume: " + std::strerror(ENOENT)),
              std::string::npos)
        << verify.err;
    EXPECT_EQ(extract.exitCode, 1);
    // extract reports in the loader's form, with the path and the system's reason but no offset.
    // The line feed in the name must not add a line to this two-line report.
    EXPECT_EQ(extract.err, "While opening " + shown + "...\n" + std::strerror(ENOENT) + "\n");
    for (const RunResult* r : {&list, &verify, &extract}) {
        ExpectOnlyText(r->out, r == &list);
        ExpectOnlyText(r->err, false);
    }
}

// A set that cannot be read to its end gets no summary: nothing on standard
// output but the entries read before the problem.
TEST(InstsetList, ShowsNoTotalsOfASetItCannotRead) {
    TempDir dir;
    const std::string set = dir / "PACKAGE.EXE";
    RunResult missing = RunProgram({InstsetPath(), "list", dir / "missing.exe"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("instset list: " + (dir / "missing.exe") + ": offset 0: cannot open the volume", 0), 0u)
        << missing.err;

    // B declares 50 bytes and only five follow. Its header is at 3004 + 20 = 3024, and the trailer
    // begins at 3024 + 12 + 5 = 3041.
    WriteFile(set, Volume1(Filler(3000), 1, FileEntry("SETUP.SH", "s", 1) + RawHeader(0, 1, "B", 50, 1) + "short"));
    RunResult cut = RunProgram({InstsetPath(), "list", set});
    EXPECT_EQ(cut.exitCode, 1);
    // B is listed with its declared size, because its header is whole and the line is printed
    // before its data is found to be too short. The summary line must be missing, so that nobody
    // takes the output for a full listing.
    EXPECT_EQ(cut.out, "1\tfile\tSETUP.SH\t1\t1970-01-01T00:00:01Z\n1\tfile\tB\t50\t1970-01-01T00:00:01Z\n");
    EXPECT_EQ(cut.err, "instset list: " + set + ": offset 3024: the data of \"B\" (50 bytes) runs past the trailer at "
                       "offset 3041\n");
}

TEST(InstsetVerify, ProgramFileWithoutAnExtensionIsRead) {
    // The loader reads its own file by its own name, whatever it is.
    TempDir dir;
    WriteFile(dir / "package", Volume1(Filler(3000), 1, FileEntry("SETUP.EXE", "s", 1)));
    for (const char* command : {"verify", "list"}) {
        RunResult r = RunProgram({InstsetPath(), command, dir / "package"});
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    }
}

TEST(InstsetExtract, FailureShowsTheReportAndRemovesWhatItExtracted) {
    TempDir dir;
    std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // Extraction may delete only what it made itself. This file is there beforehand and has to
    // outlast both failures below.
    WriteFile(out + "/MINE.TXT", "the user's");
    // Two files, then a link to a volume that is not there.
    WriteFile(dir / "PACKAGE.EXE",
              Volume1(Filler(3000), 1,
                      FileEntry("SETUP.EXE", "s", 1) + FileEntry("DATA.BIN", Filler(9000), 1) +
                          LinkEntry("PACKAGE.V02")));
    RunResult r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", out});
    EXPECT_EQ(r.exitCode, 1);
    // The missing volume is noticed only after both files of volume 1 are read, so there is
    // something to take back when the link fails.
    EXPECT_EQ(r.err, "While opening " + (dir / "PACKAGE.V02") + "...\n" + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(ListDirectory(out), std::vector<std::string>{"MINE.TXT"}) << "DIR and its own files stay";

    // A name already in DIR: the existing file is left alone.
    WriteFile(dir / "PACKAGE.EXE", Volume1(Filler(3000), 1, FileEntry("NEW.TXT", "n", 1) +
                                                                FileEntry("MINE.TXT", "theirs", 1)));
    // NEW.TXT comes before the clash, so it is written and has to go again, while MINE.TXT belongs
    // to the user and must be neither overwritten nor removed by the cleanup.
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

namespace {

// ------------------------------------------------- volumes the reader cannot use

// A sparse file of `size` bytes whose last bytes are `tail`.
void WriteSparse(const std::string& path, const std::string& head, off_t size, const std::string& tail) {
    WriteFile(path, head);
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Extends the file that WriteFile has just filled with head. The tail is then written so that
    // it ends exactly at size, where a trailer has to be.
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    close(fd);
}

TEST(InstsetVerify, VolumeThatIsNoFileOrTooLongNamesThatCause) {
    // The shift is done in off_t, because 1 << 31 does not fit a 32-bit int. The largest signed
    // 32-bit position is 2147483647, one less than this value.
    const off_t over = off_t{1} << 31;  // 2^31: one byte past what positions reach
    struct Case {
        const char* what;
        off_t size;  // of the damaged volume, 0 for a directory
        bool secondVolume;
        std::string message;
    } cases[] = {
        {"volume 1 a directory", 0, false, "offset 0: the volume is a directory, not a regular file"},
        {"volume 2 a directory", 0, true, "offset 0: the volume is a directory, not a regular file"},
        {"volume 1 past 2^31 + 2064", over + 4096, false,
         "offset 0: the volume is 2147487744 bytes long; the reader takes positions as signed 32-bit"},
        {"volume 2 past 2^31 + 2064", over + 4096, true,
         "offset 0: the volume is 2147487744 bytes long; the reader takes positions as signed 32-bit"},
        // The trailer search still starts below 2^31 here; the trailer lies past it.
        {"volume 2 just past 2^31", over + 100, true,
         "offset 0: the volume is 2147483748 bytes long; the reader takes positions as signed 32-bit"},
    };
    std::string stub = Filler(3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string damaged = dir / (c.secondVolume ? "PACKAGE.V02" : "PACKAGE.EXE");
        if (c.secondVolume)
            WriteFile(dir / "PACKAGE.EXE", Volume1(stub, 1, FileEntry("A", "", 1) + LinkEntry("PACKAGE.V02")));
        if (c.size == 0) {
            ASSERT_EQ(mkdir(damaged.c_str(), 0755), 0);
        } else if (c.secondVolume) {
            WriteSparse(damaged, FileEntry("B", "b", 1), c.size, Trailer(0));
        } else {
            std::string entries = FileEntry("A", "", 1);
            // The trailer's 3004 is the 3000-byte stub plus the four bytes of required size. Apart
            // from its length the volume is well formed, so the length is the only thing to
            // complain about.
            WriteSparse(damaged, stub + Le32(1) + entries, c.size, Trailer(3004));
        }
        RunResult r = RunProgram({InstsetPath(), "verify", dir / "PACKAGE.EXE"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("instset verify: " + damaged + ": " + c.message, 0), 0u) << r.err;
    }
}

// A required size the loader reads but cannot use as meant: a warning, and
// the set is sound. 0 is the deliberate "no requirement".
TEST(InstsetVerify, WarnsOfARequiredSizeNoDrivePassesOrThatReadsAsNegative) {
    // The loader wants more free space than the field says and counts at most 2147483647 bytes. So
    // 2147483646 can just be met, 2147483647 cannot, and from 2147483648 on the signed reading is
    // negative and no check takes place.
    const struct {
        uint32_t field;
        const char* listed;   // in the summary
        const char* warning;  // its start, after the offset
    } cases[] = {
        {0, "0 (no requirement)", nullptr},
        {1, "1 bytes", nullptr},
        {2147483646, "2147483646 bytes", nullptr},
        {2147483647, "2147483647 bytes (more than any drive can show the loader)",
         "the required size 2147483647 can never be met: the loader counts at most 2147483647 free bytes on "
         "a drive and needs more than the required size"},
        {2147483648u, "2147483648 (reads as negative: no requirement)",
         "the required size 2147483648 reads as negative (-2147483648): the loader checks no free space"},
        {4294967295u, "4294967295 (reads as negative: no requirement)",
         "the required size 4294967295 reads as negative (-1): the loader checks no free space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        TempDir dir;
        const std::string set = dir / "PACKAGE.EXE";
        // The cast keeps the 32 bits and changes only how they are read: 4294967295 is passed as
        // -1, and the field in the file holds FF FF FF FF.
        WriteFile(set, Volume1(Filler(3000), static_cast<int32_t>(c.field), FileEntry("SETUP.SH", "s", 1)));
        RunResult verify = RunProgram({InstsetPath(), "verify", set});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        EXPECT_EQ(verify.out, set + ": sound: 1 files, 1 bytes, 1 volume, required size " + c.listed + "\n");
        if (c.warning == nullptr) {
            EXPECT_EQ(verify.err, "");
        } else {
            // 3000 is the offset of the required-size field itself, the four bytes between the
            // stub and the first entry at 3004.
            EXPECT_EQ(verify.err.rfind("instset verify: warning: " + set + ": offset 3000: " + c.warning, 0), 0u)
                << verify.err;
            EXPECT_EQ(std::count(verify.err.begin(), verify.err.end(), '\n'), 1) << verify.err;
        }
        RunResult list = RunProgram({InstsetPath(), "list", set});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        // The line end in the search text matters: it makes sure that nothing follows the expected
        // wording, such as a remark on a size that needs none.
        EXPECT_NE(list.out.find("required size " + std::string(c.listed) + "\n"), std::string::npos) << list.out;
    }
}

// The reader follows no link past its 32,767th volume. A chain that long
// is no test fixture; the reader's state is set as after 32,767 volumes.
TEST(InstsetVerify, LinkPastTheLastVolumeTheLoaderFollowsNamesTheLimit) {
    DriveSandbox drives;
    mkdir(drives.C("DOWNLOAD").c_str(), 0755);
    WriteFile(drives.C("DOWNLOAD/PACKAGE.EXE"),
              Volume1(Filler(3000), 1, FileEntry("A", "", 1) + LinkEntry("PACKAGE.V02")));
    // The second volume exists and is sound, so when the link is refused below, the limit is the
    // only cause left.
    WriteFile(drives.C("DOWNLOAD/PACKAGE.V02"), LaterVolume(FileEntry("B", "b", 1), 2100));
    LoaderContext ctx = ClearedContext();
    ctx.hArchive = -1;
    // The loader takes paths with a drive letter and backslashes. DriveSandbox gives the matching
    // host path, which is the form the problem text uses further down.
    LocateProgramFile(&ctx, "C:\\DOWNLOAD\\PACKAGE.EXE");
    int error = 0;
    // The order is that of the bytes in the file: open, then the four-byte size, then the first
    // header. && stops at the first failure, so no step reads from a position the one before it
    // did not reach.
    ASSERT_TRUE(OpenVolume(&ctx) && ReadRequiredSize(&ctx) && ReadEntryHeader(&ctx, &error));
    // Entry A has no data, so right after its header the position is already that of the link:
    // 3004 + 11 + 1 = 3016. With data in A it would have to be skipped first.
    int32_t linkOffset = platform::FileTell(ctx.hArchive);
    // A kind other than 0 marks a volume link. The header has to be read before FollowVolumeLink,
    // which follows the link just read.
    ASSERT_TRUE(ReadEntryHeader(&ctx, &error) && ctx.bEntryKind != 0);
    // Sets the count to 32767 as if that many volumes had been opened. Following one more link
    // would open volume 32768, the number in the message.
    ctx.nVolumes = kMaxVolumes;
    ctx.lTrailerPos = -1;  // as the walk leaves it before a link
    ASSERT_FALSE(FollowVolumeLink(&ctx));
    instset::Problem problem = instset::DescribeOpenFailure(ctx, drives.C("DOWNLOAD/PACKAGE.EXE"), linkOffset);
    // The problem is placed in the volume that holds the link, at the link's header, not in the
    // volume that was refused, since that one was not opened.
    EXPECT_EQ(problem.volume, drives.C("DOWNLOAD/PACKAGE.EXE"));
    EXPECT_EQ(problem.offset, 3016);
    EXPECT_EQ(problem.what,
              "the volume link \"PACKAGE.V02\" would open volume 32768; the loader follows at most 32767 "
              "volumes");
    instset::ForgetRegister(&ctx);
}

// ------------------------------------------------------------ output

// Runs instset with standard output on /dev/full; returns the exit code
// and standard error.
RunResult RunIntoFullDisk(const std::vector<std::string>& args, const TempDir& dir) {
    std::string errPath = dir / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int full = open("/dev/full", O_WRONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(full, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        // A named copy, because argv keeps only pointers: the string must still be alive when
        // execv reads it. The strings in args are held by the caller.
        std::string instset = InstsetPath();
        argv.push_back(const_cast<char*>(instset.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be printed twice.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code of -1 stands for a child ended by a signal, so it cannot be taken for one of
    // the tool's own codes. The output field is empty because what was written to /dev/full is
    // lost.
    return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ReadFile(errPath)};
}

// The set is sound, so the failure can come only from writing. Without the check a script could
// take a cut-off listing or a lost "sound" line for success.
TEST(InstsetOutput, ListAndVerifyFailWhenTheirOutputCannotBeWritten) {
    TempDir dir;
    WorkedExample().WriteInto(dir);
    for (const char* command : {"list", "verify"}) {
        RunResult r = RunIntoFullDisk({command, dir / "PACKAGE.EXE"}, dir);
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_EQ(r.err, "instset " + std::string(command) + ": cannot write the output: " + std::strerror(ENOSPC) + "\n")
            << command;
    }
}

// ------------------------------------------------------------ extract

TEST(InstsetExtract, DirectoryWithABackslashIsBlamedOnTheBackslash) {
    TempDir dir;
    WorkedExample().WriteInto(dir);
    std::string odd = dir / "a\\b";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    RunResult r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", odd});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "instset extract: " + odd +
                         ": the loader cannot name this directory: a name in it (links followed) holds a "
                         "backslash, which a loader path cannot hold\n");
    EXPECT_EQ(ListDirectory(odd), std::vector<std::string>{});

    // Only volume 1 is put here. The path of the program file is refused before the link is
    // followed, so the complaint is about the backslash and not about the missing second volume.
    WriteFile(odd + "/PACKAGE.EXE", WorkedExample().volume1);
    r = RunProgram({InstsetPath(), "verify", odd + "/PACKAGE.EXE"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("holds a backslash"), std::string::npos) << r.err;
}

TEST(InstsetExtract, DataPastTheTrailerFailsAsTheLoaderFailsAndSaysWhy) {
    TempDir dir;
    WriteFile(dir / "PACKAGE.EXE",
              Volume1(Filler(3000), 1, FileEntry("A", "a", 1) + RawHeader(0, 1, "B", 50, 1) + "short"));
    std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    RunResult r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", out});
    EXPECT_EQ(r.exitCode, 1);
    // Two parts on standard error: first the loader's own report, then a line from instset with
    // the exact cause. A takes 13 bytes, so B's header is at 3017, and the trailer begins at 3017
    // + 12 + 5 = 3034.
    EXPECT_EQ(r.err, "While reading " + (dir / "PACKAGE.EXE") + "...\n" + testing_support::kDamagedReason +
                         "\ninstset extract: " +
                         (dir / "PACKAGE.EXE") +
                         ": offset 3017: the data of \"B\" (50 bytes) runs past the trailer at offset 3034\n");
    EXPECT_EQ(ListDirectory(out), std::vector<std::string>{});  // A went again
}

// extract goes by what the loader accepts, verify by what a proper set needs. Where only verify
// objects, extract has to succeed and say so in a warning.
TEST(InstsetExtract, SetsTheLoaderExtractsButVerifyRejectsGiveAWarning) {
    std::string stub = Filler(3000);
    struct {
        const char* what;
        std::string volume1;
        std::string volume2;
        std::string warning;
    } cases[] = {
        {"a link first", Volume1(stub, 1, LinkEntry("PACKAGE.V02")), LaterVolume(FileEntry("A", "a", 1), 2100),
         "offset 3004: the first entry is a volume link; it must be the setup program (verify rejects "
         "this set)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "PACKAGE.EXE", c.volume1);
        if (!c.volume2.empty()) WriteFile(dir / "PACKAGE.V02", c.volume2);
        std::string out = dir / "out";
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        RunResult r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The file comes from volume 2: the link at the head of volume 1 was followed although
        // there was no entry before it.
        EXPECT_EQ(ListDirectory(out), std::vector<std::string>{"A"});
        EXPECT_EQ(r.err, "instset extract: warning: " + (dir / "PACKAGE.EXE") + ": " + c.warning);
    }
    // A sound set gives no warning.
    TempDir dir;
    WorkedExample().WriteInto(dir);
    std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    RunResult r = RunProgram({InstsetPath(), "extract", dir / "PACKAGE.EXE", "-C", out});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

// A set whose second file is large (sparse in the volume, so cheap to make)
// and the user's own file in DIR.
struct SlowExtraction {
    // Has to be declared before out, whose initialiser uses it: members are initialised in the
    // order of their declaration.
    TempDir dir;
    std::string out = dir / "out";
    // 128 MiB, 134217728 bytes: enough that copying takes a while and a signal can arrive in the
    // middle, and still well within the signed 32-bit size field.
    static constexpr off_t kBig = off_t{128} << 20;

    SlowExtraction() {
        std::string stub = Filler(3000);
        std::string head = stub + Le32(1) + FileEntry("SETUP.EXE", "s", 1) +
                           RawHeader(0, 3, "BIG", static_cast<int32_t>(kBig), 1);
        // The file size is the head, then BIG's declared bytes as a hole, then the 11-byte
        // trailer. BIG's data therefore ends exactly where the trailer begins, as the reader
        // demands.
        WriteSparse(dir / "PACKAGE.EXE", head, static_cast<off_t>(head.size()) + kBig + 11, Trailer(3004));
        mkdir(out.c_str(), 0755);
        WriteFile(out + "/MINE.TXT", "the user's");
    }

    // Starts extract with `ignored` (0 for none) ignored as by nohup, and
    // sends `signal` once BIG has begun to appear. Returns the wait status.
    int InterruptedBy(int signal, int ignored) {
        // Waits for BIG to have some bytes, not just to exist. By then SETUP.EXE, the entry before
        // it, is written too, so the cleanup has both a finished and a half-written file to
        // remove.
        auto begun = [&] {
            struct stat st;
            return stat((out + "/BIG").c_str(), &st) == 0 && st.st_size > 0;
        };
        return InterruptInstset({"extract", dir / "PACKAGE.EXE", "-C", out}, ignored, begun, signal);
    }
};

TEST(InstsetExtract, InterruptRemovesWhatWasExtractedAndFails) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        SlowExtraction run;
        int status = run.InterruptedBy(signal, 0);
        // The process must end by the signal itself, not with an exit code of its own, so that a
        // calling shell sees it was interrupted. The cleanup thus has to be done before the signal
        // takes its usual effect.
        ASSERT_TRUE(WIFSIGNALED(status)) << "ended with exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        // Both extracted files are gone, the half-written BIG included, and the directory and the
        // user's file remain.
        EXPECT_EQ(ListDirectory(run.out), std::vector<std::string>{"MINE.TXT"});
        EXPECT_EQ(ReadFile(run.out + "/MINE.TXT"), "the user's");
    }
}

TEST(InstsetExtract, SignalIgnoredAtTheStartStaysIgnored) {
    SlowExtraction run;
    // The signal sent is the one ignored from the start, as under nohup. A tool that installed its
    // own handler without looking at the inherited setting would be interrupted here.
    int status = run.InterruptedBy(SIGHUP, SIGHUP);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ListDirectory(run.out), (std::vector<std::string>{"BIG", "MINE.TXT", "SETUP.EXE"}));
    struct stat st;
    ASSERT_EQ(stat((run.out + "/BIG").c_str(), &st), 0);
    // The full size shows that extraction ran on to its end after the signal and did not stop
    // early with exit code 0.
    EXPECT_EQ(st.st_size, SlowExtraction::kBig);
}

}  // namespace

