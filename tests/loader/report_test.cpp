// The report of each status, as the message box shows it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "installset/read_fault.h"
#include "platform/posix/seams.h"
#include "tests/support/test_support.h"

using namespace platform;

using namespace testing_support;
namespace seams = platform::seams;

namespace {

// The record of a run that failed on the package: the setup program's
// name, the work directory, and the package as the failure's object, with
// ENOENT as the system's error.
LoaderContext FailedRun() {
    LoaderContext ctx = ClearedContext();
    CopyString(ctx.szSetupName, kPathCapacity, "INSTALL.EXE");
    CopyString(ctx.szWorkDir, kPathCapacity, "T:\\QBINST0");
    CopyString(ctx.szArchivePath, kPathCapacity, "C:\\DOWNLOAD\\PACKAGE.EXE");
    ctx.lpszErrObject = ctx.szArchivePath;
    ctx.nErrno = ENOENT;
    return ctx;
}

// What the box of a status says, given the package as its host path (the
// paths are shown as the host paths they stand for); empty: no box at all.
struct StatusCase {
    const char* name;
    LoaderStatus status;
    std::string (*expected)(const std::string& package);
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

const StatusCase kStatusCases[] = {
    {"done", LS_OK, [](const std::string&) { return std::string(); }},
    {"cancelled", LS_CANCELLED, [](const std::string&) { return std::string(); }},
    {"work_directory", LS_ERR_WORKDIR,
     [](const std::string& package) {
         return "The temporary directory needed to hold the\ninstallation files could not be created in\n" +
                package + "\n" + std::strerror(ENOENT);
     }},
    {"exec", LS_ERR_EXEC, [](const std::string&) { return std::string("INSTALL.EXE could not be executed."); }},
    {"open", LS_ERR_OPEN,
     [](const std::string& package) { return "While opening " + package + "...\n" + std::strerror(ENOENT) + "\n"; }},
    {"write", LS_ERR_WRITE,
     [](const std::string& package) { return "While writing " + package + "...\n" + std::strerror(ENOENT) + "\n"; }},
    {"read", LS_ERR_READ,
     [](const std::string& package) { return "While reading " + package + "...\n" + std::strerror(ENOENT) + "\n"; }},
    {"seek", LS_ERR_SEEK,
     [](const std::string& package) { return "While seeking " + package + "...\n" + std::strerror(ENOENT) + "\n"; }},
    // The Windows directory and the program file are objects that the host
    // names: a backslash in them is doubled.
    {"self", LS_ERR_SELF,
     [](const std::string&) {
         return std::string("This installation program cannot run from where it is.\n"
                            "No drive letter leads to the folder it is in.\nC:\\\\DOWNLOAD\\\\PACKAGE.EXE");
     }},
    {"windows_directory", LS_ERR_WINDIR,
     [](const std::string&) {
         return std::string("There is no Windows directory through which\nthe setup program could report its end:\n"
                            "C:\\\\DOWNLOAD\\\\PACKAGE.EXE\n") +
                std::strerror(ENOENT);
     }},
};

class ReportOfEachStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ReportOfEachStatus, ShowsItsTextOrNothing) {
    const StatusCase& c = GetParam();
    DriveSandbox sandbox;
    seams::RecordMessageBoxes();
    LoaderContext ctx = FailedRun();
    ctx.nStatus = c.status;
    const std::string expected = c.expected(sandbox.C("DOWNLOAD/PACKAGE.EXE"));
    LoaderContext before = ctx;
    ReportError(&ctx);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0) << "the report writes nothing";
    const auto& shown = seams::MessageBoxesShown();
    if (expected.empty()) {
        EXPECT_TRUE(shown.empty());
        return;
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, expected);
    EXPECT_EQ(shown[0].caption, testing_support::kLoaderCaption);
    EXPECT_EQ(shown[0].style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    EXPECT_FALSE(shown[0].owned);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ReportOfEachStatus, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase>& p) { return std::string(p.param.name); });

// Why the program file has no path the loader can use, by the reason the
// platform gave. The program file's object is its host name, where a
// backslash is no separator: it is shown doubled.
TEST(ReportError, ProgramFileWithoutAUsablePathSaysWhy) {
    const struct {
        int error;
        const char* reason;
    } cases[] = {
        {ENOENT, "No drive letter leads to the folder it is in."},
        {ENAMETOOLONG, "Its path is longer than the 260 characters of a DOS path."},
        {EINVAL, "A folder name on its path holds a backslash,\nwhich a DOS path cannot hold."},
        {EILSEQ, "A folder name on its path holds characters that the\n"
                 "system's code page cannot hold, and no short name\n"
                 "leads to it. Move it to another folder."},
    };
    DriveSandbox sandbox;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        seams::Reset();
        seams::RecordMessageBoxes();
        LoaderContext ctx = FailedRun();
        ctx.nStatus = LS_ERR_SELF;
        ctx.nErrno = static_cast<int16_t>(c.error);
        ReportError(&ctx);
        ASSERT_EQ(seams::MessageBoxesShown().size(), 1u);
        EXPECT_EQ(seams::MessageBoxesShown()[0].text,
                  std::string("This installation program cannot run from where it is.\n") + c.reason +
                      "\nC:\\\\DOWNLOAD\\\\PACKAGE.EXE");
    }
}

// The second line where no system error explains the failure, and the
// work directory's text where no parent is named.
TEST(ReportError, FailuresWithoutASystemErrorSayWhatIsWrong) {
    DriveSandbox sandbox;
    const std::string package = sandbox.C("DOWNLOAD/PACKAGE.EXE");
    const struct {
        const char* name;
        LoaderStatus status;
        int16_t error;
        ReadFault readFault;  // noted before the report, when not RF_NONE
        bool namesThePackage;  // the package is the failure's object
        std::string expected;
    } cases[] = {
        {"a work directory failure that names no parent keeps the fixed text", LS_ERR_WORKDIR, ENOENT, RF_NONE, false,
         "The temporary directory needed to hold the\ninstallation files could not be created."},
        {"a failure without a system error (a damaged set) says so", LS_ERR_READ, 0, RF_NO_SIGNATURE, true,
         "While reading " + package + "...\n" + testing_support::kDamagedReason + "\n"},
        {"cut short by the end of the volume: said so", LS_ERR_READ, 0, RF_DATA_CUT_SHORT, true,
         "While reading " + package + "...\n" + testing_support::kCutShortReason + "\n"},
        {"where a system error explains the failure, its text stays", LS_ERR_READ, EIO, RF_DATA_CUT_SHORT, true,
         "While reading " + package + "...\n" + ErrorText(EIO) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderContext ctx = FailedRun();
        ctx.nStatus = c.status;
        ctx.nErrno = c.error;
        if (c.readFault != RF_NONE) NoteReadFault(&ctx, c.readFault);
        if (!c.namesThePackage) ctx.lpszErrObject = nullptr;
        char text[256];
        ComposeReport(&ctx, text, sizeof text);
        EXPECT_EQ(std::string(text), c.expected);
    }
}

// A folder that cannot hold the work directory for a reason of its path
// (Windows: no path in the code page leads to it, or it names a device or
// a name only a \\?\ path can hold) is told in words, not by the
// system's text for the error; any other reason by the system's text.
TEST(ReportError, FolderProblemsOfThePathAreSaidInWords) {
    const struct {
        int16_t errorNumber;
        std::string reason;
    } cases[] = {
        {EILSEQ,
         "A folder name on its path holds characters that the\nsystem's code page cannot hold, and no short name\n"
         "leads to it."},
        {EINVAL, "The path names a device, or a name that only a\n\\\\?\\ path can hold, not a folder on a drive."},
        {EACCES, ErrorText(EACCES)},
    };
    for (const auto& c : cases) {
        char text[512];
        ComposeWorkDirText(text, sizeof text, "C:\\LOADER-TEST\\?UKASZ\\TEMP", c.errorNumber);
        EXPECT_EQ(std::string(text),
                  "The temporary directory needed to hold the\ninstallation files could not be created in\n"
                  "C:\\LOADER-TEST\\?UKASZ\\TEMP\n" + c.reason)
            << "errno " << c.errorNumber;
    }
}

TEST(ReportError, TextsThatDoNotFitAreCutInsideTheBuffer) {
    LoaderContext ctx = ClearedContext();
    std::string name(260, 'N');
    CopyString(ctx.szSetupName, kPathCapacity, name.c_str());
    ctx.nStatus = LS_ERR_EXEC;
    char text[256 + 8];
    std::memset(text, 'Z', sizeof text);
    int length = ComposeReport(&ctx, text, 256);
    EXPECT_EQ(length, 255);
    EXPECT_EQ(std::strlen(text), 255u);
    EXPECT_EQ(text[256], 'Z') << "nothing written past the buffer";

    // A path and error text of 236 characters together still fit whole
    // (a path on no mapped drive is shown as it is).
    std::string path = "Q:\\" + std::string(236 - 3 - std::strlen(std::strerror(EIO)), 'P');
    ctx.nStatus = LS_ERR_WRITE;
    ctx.nErrno = EIO;
    ctx.lpszErrObject = path.c_str();
    EXPECT_EQ(ComposeReport(&ctx, text, 256), 255);
    EXPECT_EQ(std::string(text), "While writing " + path + "...\n" + std::strerror(EIO) + "\n");

    // One character more: the path is cut at its end, and the reason stays.
    const std::string longer = path + "Q";
    ctx.lpszErrObject = longer.c_str();
    EXPECT_EQ(ComposeReport(&ctx, text, 256), 255);
    EXPECT_EQ(std::string(text), "While writing " + path + "...\n" + std::strerror(EIO) + "\n");
    // A damaged entry of 255 characters: its name, cut, and why.
    const std::string entry(255, 'N');
    ctx.nStatus = LS_ERR_READ;
    ctx.nErrno = 0;
    NoteReadFault(&ctx, RF_NAME_FITS_NOWHERE);
    CopyString(ctx.szFailureObject, kPathCapacity, entry.c_str());
    ctx.lpszErrObject = ctx.szFailureObject;
    const std::string damaged = std::string(testing_support::kDamagedReason) + "\n";
    EXPECT_EQ(ComposeReport(&ctx, text, 256), 255);
    EXPECT_EQ(std::string(text), "While reading " + entry.substr(0, 255 - 18 - damaged.size()) + "...\n" + damaged);
}

// A backslash is added unless the directory already ends in one, so "C:\\" gains none while "C:"
// does.
TEST(JoinPath, OneBackslashBetweenDirectoryAndName) {
    struct {
        const char* dir;
        const char* name;
        const char* joined;
    } cases[] = {
        {"C:\\", "SETUP.EXE", "C:\\SETUP.EXE"},
        {"C:\\TEMP\\QBINST0", "SETUP.EXE", "C:\\TEMP\\QBINST0\\SETUP.EXE"},
        {"C:", "SETUP.EXE", "C:\\SETUP.EXE"},
        {"C:\\TEMP/", "SETUP.EXE", "C:\\TEMP/\\SETUP.EXE"},  // a slash does not count
    };
    for (const auto& c : cases) {
        char out[kPathCapacity];
        ASSERT_EQ(JoinPath(out, sizeof out, c.dir, c.name), 1);
        EXPECT_STREQ(out, c.joined);
    }
    char small[12];
    // The joined path needs 7 + 1 + 9 = 17 characters and a terminator, more than the 12 bytes
    // given. The call returns 0 and leaves an empty string, so a caller never sees a shortened
    // path that could name another file.
    EXPECT_EQ(JoinPath(small, sizeof small, "C:\\TEMP", "SETUP.EXE"), 0);
    EXPECT_STREQ(small, "");
}

}  // namespace

TEST(ReportError, NamesFromThePackageAreShownEscaped) {
    DriveSandbox sandbox;
    LoaderContext ctx = ClearedContext();
    const std::string hostile =
        std::string("A\n[") + testing_support::kLoaderCaption + "]\nforged line\x1b[2J\x1b]0;pwned\a\rZ";
    const std::string shown =
        std::string("A\\n[") + testing_support::kLoaderCaption + "]\\nforged line\\e[2J\\e]0;pwned\\a\\rZ";
    CopyString(ctx.szSetupName, kPathCapacity, hostile.c_str());
    ctx.nStatus = LS_ERR_EXEC;
    char text[256];
    ComposeReport(&ctx, text, sizeof text);
    EXPECT_EQ(std::string(text), shown + " could not be executed.");

    std::string path = std::string("T:\\QBINST0\\") + hostile;
    ctx.lpszErrObject = path.c_str();
    ctx.nStatus = LS_ERR_WRITE;
    ctx.nErrno = EIO;
    ComposeReport(&ctx, text, sizeof text);
    EXPECT_EQ(std::string(text),
              "While writing " + sandbox.T("QBINST0/") + shown + "...\n" + std::strerror(EIO) + "\n");
}
