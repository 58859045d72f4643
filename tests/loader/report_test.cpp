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

struct ReportCase {
    LoaderStatus status;
    std::string expected;  // empty: no message box at all
};

TEST(ReportError, EachStatusShowsItsTextOrNothing) {
    DriveSandbox sandbox;
    LoaderContext ctx = ClearedContext();
    CopyString(ctx.szSetupName, kPathCapacity, "INSTALL.EXE");
    CopyString(ctx.szWorkDir, kPathCapacity, "T:\\QBINST0");
    CopyString(ctx.szArchivePath, kPathCapacity, "C:\\DOWNLOAD\\PACKAGE.EXE");
    ctx.lpszErrObject = ctx.szArchivePath;
    ctx.nErrno = ENOENT;
    std::string enoent = std::strerror(ENOENT);
    // Paths are shown as the host paths they stand for.
    const std::string package = sandbox.C("DOWNLOAD/PACKAGE.EXE");

    const ReportCase cases[] = {
        {LS_OK, ""},
        {LS_CANCELLED, ""},
        {LS_ERR_WORKDIR,
         "The temporary directory needed to hold the\ninstallation files could not be created in\n" +
         package + "\n" + enoent},
        {LS_ERR_EXEC, "INSTALL.EXE could not be executed."},
        {LS_ERR_OPEN, "While opening " + package + "...\n" + enoent + "\n"},
        {LS_ERR_WRITE, "While writing " + package + "...\n" + enoent + "\n"},
        {LS_ERR_READ, "While reading " + package + "...\n" + enoent + "\n"},
        {LS_ERR_SEEK, "While seeking " + package + "...\n" + enoent + "\n"},
        {LS_ERR_SELF, "This installation program cannot run from where it is.\n"
                      "No drive letter leads to the folder it is in.\nC:\\\\DOWNLOAD\\\\PACKAGE.EXE"},
        // The Windows directory and the program file are objects that the
        // host names: a backslash in them is doubled.
        {LS_ERR_WINDIR, "There is no Windows directory through which\nthe setup program could report its end:\n"
                        "C:\\\\DOWNLOAD\\\\PACKAGE.EXE\n" + enoent},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.status);
        seams::Reset();
        seams::RecordMessageBoxes();
        ctx.nStatus = c.status;
        LoaderContext before = ctx;
        ReportError(&ctx);
        EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0) << "the report writes nothing";
        const auto& shown = seams::MessageBoxesShown();
        if (c.expected.empty()) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.expected);
        EXPECT_EQ(shown[0].caption, "Vantrel Installation Loader");
        EXPECT_EQ(shown[0].style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        EXPECT_FALSE(shown[0].owned);
    }
    // Why the program file has no path the loader can use, by the reason
    // the platform gave.
    const struct {
        int error;
        const char* reason;
    } selfCases[] = {
        {ENOENT, "No drive letter leads to the folder it is in."},
        {ENAMETOOLONG, "Its path is longer than the 260 characters of a DOS path."},
        {EINVAL, "A folder name on its path holds a backslash,\nwhich a DOS path cannot hold."},
        {EILSEQ, "A folder name on its path holds characters that the\n"
                 "system's code page cannot hold, and no short name\n"
                 "leads to it. Move it to another folder."},
    };
    // The program file's object is its host name, where a backslash is
    // no separator: it is shown doubled.
    for (const auto& c : selfCases) {
        SCOPED_TRACE(c.error);
        seams::Reset();
        seams::RecordMessageBoxes();
        ctx.nStatus = LS_ERR_SELF;
        ctx.nErrno = static_cast<int16_t>(c.error);
        ReportError(&ctx);
        ASSERT_EQ(seams::MessageBoxesShown().size(), 1u);
        EXPECT_EQ(seams::MessageBoxesShown()[0].text,
                  std::string("This installation program cannot run from where it is.\n") + c.reason +
                      "\nC:\\\\DOWNLOAD\\\\PACKAGE.EXE");
    }
    ctx.nErrno = ENOENT;

    // A work directory failure that names no parent keeps the fixed text.
    ctx.nStatus = LS_ERR_WORKDIR;
    ctx.lpszErrObject = nullptr;
    char fixed[256];
    ComposeReport(&ctx, fixed, sizeof fixed);
    EXPECT_STREQ(fixed, "The temporary directory needed to hold the\ninstallation files could not be created.");
    ctx.lpszErrObject = ctx.szArchivePath;
    // A failure without a system error (a damaged set) says so.
    ctx.nStatus = LS_ERR_READ;
    ctx.nErrno = 0;
    NoteReadFault(&ctx, RF_NO_SIGNATURE);
    char text[256];
    ComposeReport(&ctx, text, sizeof text);
    EXPECT_EQ(std::string(text), "While reading " + package + "...\n" +
                                     std::string(testing_support::kDamagedReason) + "\n");
    // Cut short by the end of the volume: said so.
    NoteReadFault(&ctx, RF_DATA_CUT_SHORT);
    ComposeReport(&ctx, text, sizeof text);
    EXPECT_EQ(std::string(text), "While reading " + package + "...\n" +
                                     std::string(testing_support::kCutShortReason) + "\n");
    // Where a system error explains the failure, its text stays.
    ctx.nErrno = EIO;
    ComposeReport(&ctx, text, sizeof text);
    EXPECT_EQ(std::string(text), "While reading " + package + "...\n" + ErrorText(EIO) + "\n");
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
    EXPECT_EQ(JoinPath(small, sizeof small, "C:\\TEMP", "SETUP.EXE"), 0);
    EXPECT_STREQ(small, "");
}

}  // namespace

TEST(ReportError, NamesFromThePackageAreShownEscaped) {
    DriveSandbox sandbox;
    LoaderContext ctx = ClearedContext();
    const char hostile[] = "A\n[Vantrel Installation Loader]\nforged line\x1b[2J\x1b]0;pwned\a\rZ";
    const char shown[] = "A\\n[Vantrel Installation Loader]\\nforged line\\e[2J\\e]0;pwned\\a\\rZ";
    CopyString(ctx.szSetupName, kPathCapacity, hostile);
    ctx.nStatus = LS_ERR_EXEC;
    char text[256];
    ComposeReport(&ctx, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(shown) + " could not be executed.");

    std::string path = std::string("T:\\QBINST0\\") + hostile;
    ctx.lpszErrObject = path.c_str();
    ctx.nStatus = LS_ERR_WRITE;
    ctx.nErrno = EIO;
    ComposeReport(&ctx, text, sizeof text);
    EXPECT_EQ(std::string(text),
              "While writing " + sandbox.T("QBINST0/") + shown + "...\n" + std::strerror(EIO) + "\n");
}
