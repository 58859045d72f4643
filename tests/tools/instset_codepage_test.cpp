// Entry names in the target's code page: the bytes create stores for a
// Windows stub and for the POSIX loader, the names it refuses before
// writing anything, and list and extract giving the UTF-8 names back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// A fixed time passed to create and to the hand-built entries, so the packages do not depend on
// the clock.
const int32_t kJan1 = 820454400;  // 1996-01-01 00:00:00 UTC

// The smallest file that is a Windows program to the tool: the DOS
// header's "MZ", its last field pointing at "PE\0\0".
std::string PeStub() {
    std::string stub(128, '\0');
    stub[0] = 'M';
    stub[1] = 'Z';
    // Byte 60 is the lowest byte of the little-endian field at 0x3C; the other three stay zero, so
    // it reads as offset 64.
    stub[60] = 64;
    stub.replace(64, 4, std::string("PE\0\0", 4));
    return stub;
}

// The same start without the PE header: an old DOS program, no Windows one.
std::string DosStub() {
    std::string stub = PeStub();
    // Turns "PE" into "XE": the field at 0x3C still points to 64, but no PE signature is found
    // there.
    stub[64] = 'X';
    return stub;
}

enum class Stub { Windows, Dos, Posix };

// One row of the table below. A non-null refusal makes it a failing case, and stored is then not
// looked at.
struct NameCase {
    const char* label;
    Stub stub;
    const char* codePage;  // nullptr: no --codepage
    std::string name;      // UTF-8, as the producer gives it
    std::string stored;    // the bytes in the header; empty when refused
    const char* refusal;   // part of the message when refused
};

std::string Stored(const char* bytes) { return bytes; }

// Literals such as "\xC3\x9C" "berblick" are split because a hex escape swallows each hex digit
// after it, and b and e are hex digits; the \x64 in the Polish name is a plain d written so for
// the same reason. In the first row the two bytes C3 A4 are U+00E4, which Windows-1252 stores as
// the single byte E4. The refused Cyrillic letter D0 9F is U+041F, the number its message must
// show.
const NameCase kNameCases[] = {
    {"a_umlaut_1252", Stub::Windows, nullptr, "\xC3\xA4rger.txt", Stored("\xE4rger.txt"), nullptr},
    {"u_umlaut_1252", Stub::Windows, nullptr, "\xC3\x9C" "berblick.txt", Stored("\xDC" "berblick.txt"), nullptr},
    {"e_acute_1252", Stub::Windows, "1252", "caf\xC3\xA9.txt", Stored("caf\xE9.txt"), nullptr},
    {"sharp_s_1252", Stub::Windows, nullptr, "Stra\xC3\x9F" "e.txt", Stored("Stra\xDF" "e.txt"), nullptr},
    {"euro_1252", Stub::Windows, nullptr, "\xE2\x82\xAC.txt", Stored("\x80.txt"), nullptr},
    {"cyrillic_1251", Stub::Windows, "1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",
     Stored("\xCF\xF0\xE8\xE2\xE5\xF2.txt"), nullptr},
    {"polish_1250", Stub::Windows, "windows-1250", "\xC5\x81\xC3\xB3\x64\xC5\xBA.txt",
     Stored("\xA3\xF3\x64\x9F.txt"), nullptr},
    {"u_umlaut_437", Stub::Windows, "cp437", "Z\xC3\xBCrich.txt", Stored("Z\x81rich.txt"), nullptr},
    {"cyrillic_refused_by_1252", Stub::Windows, nullptr, "\xD0\x9F.txt", "", "(U+041F), which code page Windows-1252 cannot hold"},
    {"cjk_refused_by_1251", Stub::Windows, "1251", "\xE6\x97\xA5.txt", "", "(U+65E5), which code page Windows-1251 cannot hold"},
    {"not_utf8_refused", Stub::Windows, nullptr, "caf\xE9.txt", "", "is not UTF-8 (byte \\xE9 at offset 3)"},
    {"ascii_unchanged", Stub::Windows, "1251", "README.TXT", Stored("README.TXT"), nullptr},
    {"posix_keeps_utf8", Stub::Posix, nullptr, "\xC3\x9C" "berblick.txt", Stored("\xC3\x9C" "berblick.txt"), nullptr},
    {"posix_keeps_cyrillic", Stub::Posix, "utf-8", "\xD0\x9F.txt", Stored("\xD0\x9F.txt"), nullptr},
    {"dos_program_is_not_windows", Stub::Dos, nullptr, "\xC3\xA4.txt", Stored("\xC3\xA4.txt"), nullptr},
};

// Inputs, packages and extracted files get separate directories, so listing out or x shows just
// what the tool left there.
class Workspace {
public:
    Workspace() {
        mkdir((dir_ / "in").c_str(), 0755);
        mkdir((dir_ / "out").c_str(), 0755);
        mkdir((dir_ / "x").c_str(), 0755);
    }
    std::string In(const std::string& name) const { return dir_ / "in/" + name; }
    std::string Out(const std::string& name = "") const { return dir_ / "out" + (name.empty() ? "" : "/" + name); }
    std::string X() const { return dir_ / "x"; }
    // For Posix the real loader's path is returned and nothing is written. The other two write
    // in/stub afresh on each call, replacing an earlier one.
    std::string StubFor(Stub stub) const {
        if (stub == Stub::Posix) return LOADER_PROGRAM;
        WriteFile(In("stub"), stub == Stub::Windows ? PeStub() : DosStub());
        return In("stub");
    }

private:
    TempDir dir_;
};

// The header of a file entry with this stored name and one data byte.
std::string HeaderOf(const std::string& stored) {
    return std::string(1, '\0') + Le16(static_cast<uint16_t>(stored.size())) + stored + Le32(1);
}

// Takes each name on a round trip: create encodes it, the raw package shows the stored bytes, and
// list and extract must give back the UTF-8 name.
TEST(InstsetCodePage, CreateStoresNamesInTheTargetsCodePageAndListAndExtractDecodeThem) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.label);
        // A new workspace per case, so an output directory found empty after a refusal was not
        // emptied by an earlier case.
        Workspace w;
        WriteFile(w.In("setup"), "setup");
        // One byte, which is the size HeaderOf expects and the "1" looked for in the listing.
        WriteFile(w.In("data"), "d");
        std::vector<std::string> argv = {InstsetPath(), "create", "-o", w.Out("PKG.EXE"), "--stub",
                                         w.StubFor(c.stub), "--mtime", std::to_string(kJan1)};
        // Without the option the tool picks the code page from the stub, which the cases with
        // nullptr test.
        if (c.codePage != nullptr) argv.insert(argv.end(), {"--codepage", c.codePage});
        argv.insert(argv.end(), {"SETUP.EXE=" + w.In("setup"), c.name + "=" + w.In("data")});
        RunResult r = RunProgram(argv);

        if (c.refusal != nullptr) {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            // Not even a partial package may remain, so the name has to be refused before the
            // output is created.
            EXPECT_TRUE(ListDirectory(w.Out()).empty()) << "nothing is written";
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string package = ReadFile(w.Out("PKG.EXE"));
        EXPECT_NE(package.find(HeaderOf(c.stored)), std::string::npos) << "the stored bytes";

        std::vector<std::string> readArgs;
        // The reader gets the same page as create did; a package written with 1251 would otherwise
        // be decoded with another table.
        if (c.codePage != nullptr) readArgs = {"--codepage", c.codePage};
        std::vector<std::string> list = {InstsetPath(), "list", w.Out("PKG.EXE")};
        list.insert(list.end(), readArgs.begin(), readArgs.end());
        r = RunProgram(list);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The tabs on both sides make the name match as a whole field, followed by its size of 1.
        EXPECT_NE(r.out.find("\tfile\t" + c.name + "\t1\t"), std::string::npos) << r.out;

        std::vector<std::string> extract = {InstsetPath(), "extract", w.Out("PKG.EXE"), "-C", w.X()};
        extract.insert(extract.end(), readArgs.begin(), readArgs.end());
        r = RunProgram(extract);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Opens the file by its UTF-8 name, so a file extracted under the stored bytes would read
        // as empty and fail.
        EXPECT_EQ(ReadFile(w.X() + "/" + c.name), "d");
    }
}

// The first volume names the later one in a link entry, and that name is derived from the program
// file's. The program's own name therefore has to fit the code page too, though it is no entry
// itself.
TEST(InstsetCodePage, ProgramFileNameMustFitTheCodePageForItsVolumeLinks) {
    Workspace w;
    WriteFile(w.In("setup"), "setup");
    // 6000 bytes cannot fit in one volume of 4096, so a second volume and a link to it must be
    // made.
    WriteFile(w.In("big"), Filler(6000));
    const std::string program = "\xC3\x9C" "bung.exe";  // Übung.exe
    RunResult r = RunProgram({InstsetPath(), "create", "-o", w.Out(program), "--stub", w.StubFor(Stub::Windows),
                              "--volume-size", "4096", "SETUP.EXE=" + w.In("setup"), "BIG.DAT=" + w.In("big")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The volume is named in UTF-8 here; its link in the code page.
    ASSERT_TRUE(FileExists(w.Out("\xC3\x9C" "bung.V02")));
    // Kind 1, length 9 as 09 00, then the nine bytes of the name with DC for the first letter: 3 +
    // 9 = 12. The explicit 12 is needed because the zero byte would otherwise end the string.
    EXPECT_NE(ReadFile(w.Out(program)).find(std::string("\x01\x09\x00\xDC" "bung.V02", 12)), std::string::npos);

    r = RunProgram({InstsetPath(), "list", w.Out(program)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\tlink\t\xC3\x9C" "bung.V02\t"), std::string::npos) << r.out;
    r = RunProgram({InstsetPath(), "verify", w.Out(program)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram({InstsetPath(), "extract", w.Out(program), "-C", w.X()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The link leaves no file of its own, and the order is the sorted one ListDirectory returns.
    EXPECT_EQ(ListDirectory(w.X()), (std::vector<std::string>{"BIG.DAT", "SETUP.EXE"}));

    // A program file name 1251 cannot hold is refused, before anything is written.
    r = RunProgram({InstsetPath(), "create", "-o", w.Out("\xC3\xA9t\xC3\xA9.exe"), "--stub",
                    w.StubFor(Stub::Windows), "--codepage", "1251", "SETUP.EXE=" + w.In("setup")});
    // The letter C3 A9, U+00E9, has no place in Windows-1251, although the entry name SETUP.EXE is
    // plain ASCII.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the program file's name"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(w.Out("\xC3\xA9t\xC3\xA9.exe")));
}

// The package is built by hand from the byte builders, so the test sets the stored bytes itself
// instead of going through create.
TEST(InstsetCodePage, StoredBytesThatMeanNoCharacterAreShownEscapedAndNotExtracted) {
    Workspace w;
    // 0x81 is no character of Windows-1252.
    WriteFile(w.Out("PKG.EXE"), Volume1(PeStub() + std::string(3000, '\0'), 0,
                                        FileEntry("SETUP.EXE", "s", kJan1) + FileEntry("A\x81.TXT", "a", kJan1)));
    RunResult r = RunProgram({InstsetPath(), "list", w.Out("PKG.EXE")});
    // The doubled backslash looks for the four visible characters \x81 in the listing, not for the
    // raw byte.
    EXPECT_NE(r.out.find("\tfile\tA\\x81.TXT\t"), std::string::npos) << r.out;

    r = RunProgram({InstsetPath(), "extract", w.Out("PKG.EXE"), "-C", w.X()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("\"A\\x81.TXT\" holds the byte \\x81, which means no character in code page "
                         "Windows-1252"),
              std::string::npos)
        << r.err;
    // SETUP.EXE comes first and has a valid name, yet it must not be left behind either.
    EXPECT_TRUE(ListDirectory(w.X()).empty()) << "what was extracted is removed";

    // The same bytes read as 437 are "Aü.TXT".
    r = RunProgram({InstsetPath(), "extract", w.Out("PKG.EXE"), "-C", w.X(), "--codepage", "437"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(w.X() + "/A\xC3\xBC.TXT"), "a");
}

// Expects exit code 2 for a command line that is wrong in itself, and 1 where the page is a known
// one but does not suit the POSIX loader.
TEST(InstsetCodePage, WrongCodePageCallsAreRefused) {
    Workspace w;
    WriteFile(w.In("setup"), "setup");
    const std::string posix = w.StubFor(Stub::Posix);
    struct Call {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // The extract row names a package that does not exist, so its expected message also shows that
    // the option is checked before the file is opened. That row also covers the form with an
    // equals sign.
    const std::vector<Call> calls = {
        {{"create", "-o", w.Out("P.EXE"), "--stub", posix, "--codepage", "9999", w.In("setup")}, 2,
         "is not a code page of the list"},
        {{"create", "-o", w.Out("P.EXE"), "--stub", posix, "--codepage", "1252", "--codepage", "1251",
          w.In("setup")},
         2, "given twice"},
        {{"create", "-o", w.Out("P.EXE"), "--stub", posix, "--codepage", "1251", w.In("setup")}, 1,
         "the POSIX loader creates files with UTF-8 names"},
        {{"list", "--codepage"}, 2, "needs a value"},
        {{"extract", w.Out("P.EXE"), "-C", w.X(), "--codepage=932"}, 2, "is not a code page"},
    };
    for (const Call& call : calls) {
        std::vector<std::string> argv = {InstsetPath()};
        argv.insert(argv.end(), call.args.begin(), call.args.end());
        RunResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, call.exitCode) << ::testing::PrintToString(call.args) << r.err;
        EXPECT_NE(r.err.find(call.message), std::string::npos) << r.err;
        // Holds for the list and extract rows too, because no create call before them may have
        // left the file.
        EXPECT_FALSE(FileExists(w.Out("P.EXE")));
    }
    // A POSIX package read with a Windows code page is refused the same way.
    ASSERT_EQ(RunProgram({InstsetPath(), "create", "-o", w.Out("P.EXE"), "--stub", posix, w.In("setup")}).exitCode, 0);
    // Here the command line is well formed and the clash shows only in the package, so the exit
    // code is 1.
    RunResult r = RunProgram({InstsetPath(), "list", "--codepage", "1252", w.Out("P.EXE")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the POSIX loader creates files with UTF-8 names"), std::string::npos) << r.err;
}

}  // namespace
