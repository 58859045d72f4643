// The free-space check and the insufficient-space message.
#include <cerrno>

#include "tests/workdir/workdir_fixture.h"

using namespace platform;

namespace workdir_test {
namespace {

class SpaceTest : public WorkDirTest {};

const char kNoSpaceFor6000000[] =
    "Insufficient disk space exists on\n"
    "this drive to extract and install\n"
    "this product\n"
    "\n"
    "Installation requires 6000000 bytes\n"
    "of disk space.  Please free space\n"
    "on this drive or change to another\n"
    "drive and try your install again.\n";

std::string Line(const std::string& text, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

TEST_F(SpaceTest, NoSpaceMessageIsExact) {
    ShowNoSpaceMessage(nullptr, 6000000);
    ShowNoSpaceMessage(nullptr, -1);
    ShowNoSpaceMessage(nullptr, INT32_MIN);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[0].text, kNoSpaceFor6000000);
    EXPECT_EQ(Line(Boxes()[0].text, 4), "Installation requires 6000000 bytes");
    EXPECT_FALSE(Boxes()[0].owned);
    EXPECT_EQ(Boxes()[0].caption, testing_support::kLoaderCaption);
    EXPECT_EQ(Boxes()[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(Line(Boxes()[1].text, 4), "Installation requires -1 bytes");
    // The longest text there can be, with an eleven-character number.
    EXPECT_EQ(Line(Boxes()[2].text, 4), "Installation requires -2147483648 bytes");
    EXPECT_EQ(Boxes()[2].text.size(), 225u);
}

// One check against a drive: the stored required size, what the drive
// query gives, and the outcome.
struct SpaceCase {
    const char* name;
    uint32_t stored;
    bool queryFails;
    uint64_t freeBytes;
    bool passes;
    uint32_t requiredAfter;
};

const SpaceCase kSpaceCases[] = {
    {"stored 0, no free bytes", 0, false, 0, true, 0xFFFFFFFFu},
    {"stored 0, failed query", 0, true, 0, true, 0xFFFFFFFFu},
    {"stored 0, drive of 2^31 - 1", 0, false, 0x7FFFFFFF, true, 0xFFFFFFFFu},
    {"one byte more than required", 6000000, false, 6000001, true, 6000000},
    {"exactly the required bytes", 6000000, false, 6000000, false, 6000000},
    {"less than required", 6000000, false, 5999999, false, 6000000},
    {"required, failed query", 6000000, true, 0, false, 6000000},
    {"negative requirement, no free bytes", 0x80000000u, false, 0, true, 0x80000000u},
    {"negative requirement, failed query", 0xFFFFFFF0u, true, 0, true, 0xFFFFFFF0u},
    // Large drives count as 2^31 - 1: no wrap to a small or negative count.
    {"2^32 + 100 free", 6000000, false, (1ull << 32) + 100, true, 6000000},
    {"2^31 free", 6000000, false, 1ull << 31, true, 6000000},
    {"2^40 free, negative requirement", 0xFFFFFFF0u, false, 1ull << 40, true, 0xFFFFFFF0u},
    {"2^40 free, largest requirement", 0x7FFFFFFF, false, 1ull << 40, false, 0x7FFFFFFF},
};

TEST_F(SpaceTest, ComparesRequiredSizeWithFreeBytes) {
    for (const SpaceCase& c : kSpaceCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        OpenInstallSet(static_cast<int32_t>(c.stored));
        int32_t firstEntry = static_cast<int32_t>(Stub().size() + 4);
        if (c.queryFails)
            seams::SetDriveQueryFails(kDriveC);
        else
            seams::SetDriveFreeBytes(kDriveC, c.freeBytes);
        std::strcpy(ctx_.szWorkDir, "C:\\TEMP");
        EXPECT_EQ(CheckDiskSpace(&ctx_), c.passes);
        EXPECT_EQ(static_cast<uint32_t>(ctx_.lRequired), c.requiredAfter);
        EXPECT_EQ(ctx_.nStatus, LS_OK);
        EXPECT_TRUE(Boxes().empty());
        // The field is consumed: the volume stands at its first entry.
        EXPECT_EQ(FileTell(ctx_.hArchive), firstEntry);
    }
}

TEST_F(SpaceTest, GetFreeBytesCapsAndFails) {
    seams::SetDriveFreeBytes(4, 123456);
    seams::SetDriveFreeBytes(5, 1ull << 35);
    seams::SetDriveQueryFails(6);
    EXPECT_EQ(GetFreeBytes(4, "D:\\"), 123456u);
    EXPECT_EQ(GetFreeBytes(5, "E:\\"), 0x7FFFFFFFu);
    EXPECT_EQ(GetFreeBytes(6, "F:\\"), 0u);
    // A drive that is not mapped at all cannot be queried.
    EXPECT_EQ(GetFreeBytes(17, "Q:\\"), 0u);
}

// Which drive a work directory names: only the first character counts.
TEST_F(SpaceTest, DriveLetterRules) {
    struct DriveCase {
        const char* workDir;
        int drive;
    };
    const DriveCase cases[] = {
        {"D:\\TEMP", 4}, {"d:\\temp", 4}, {"z", 26},  {"\\TEMP", kDriveC},
        {"", kDriveC},   {"TEMP", 20},    {"temp", 20}, {"\xE4TEMP", kDriveC},
        {"9TEMP", kDriveC}, {"[TEMP", kDriveC}, {"@", kDriveC},
    };
    OpenInstallSet(kRequired);
    for (const DriveCase& c : cases) {
        SCOPED_TRACE(c.workDir);
        std::strcpy(ctx_.szWorkDir, c.workDir);
        // Exactly one drive has room at a time: the check passes only when
        // it asks that one.
        for (int drive = 1; drive <= 26; ++drive) {
            for (int other = 1; other <= 26; ++other) seams::SetDriveFreeBytes(other, 100);
            seams::SetDriveFreeBytes(drive, kRequired + 1);
            EXPECT_EQ(CheckDiskSpace(&ctx_), drive == c.drive) << "drive " << drive;
        }
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SpaceTest, ReadsTheFieldOnceOnly) {
    OpenInstallSet(kRequired);
    std::strcpy(ctx_.szWorkDir, "C:\\");
    EXPECT_TRUE(CheckDiskSpace(&ctx_));
    int32_t position = FileTell(ctx_.hArchive);
    // Any further read of the volume would fail now.
    seams::FailFrom(seams::Op::Read, 1, EIO);
    seams::SetDriveFreeBytes(4, 10);
    std::strcpy(ctx_.szWorkDir, "D:\\OTHER");
    EXPECT_FALSE(CheckDiskSpace(&ctx_));
    std::strcpy(ctx_.szWorkDir, "T:\\");
    EXPECT_TRUE(CheckDiskSpace(&ctx_));
    EXPECT_EQ(ctx_.lRequired, kRequired);
    EXPECT_EQ(FileTell(ctx_.hArchive), position);
    EXPECT_EQ(ctx_.nStatus, LS_OK);
}

TEST_F(SpaceTest, FieldThatCannotBeReadFailsTheCheckWithItsErrno) {
    // Cut short by the end of the volume: no system error. A read error:
    // its own. Either is recorded, and nothing is shown here: the set is
    // damaged, and the run ends with that report.
    struct {
        const char* what;
        bool cut;
        int expectedErrno;
    } cases[] = {{"cut short", true, 0}, {"read error", false, EIO}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EndReading();  // a fresh record
        if (c.cut) {
            OpenCutInstallSet();
        } else {
            OpenInstallSet(kRequired);
            seams::FailCall(seams::Op::Read, 1, EIO);
        }
        errno = EAGAIN;  // left from before: not the read's
        std::strcpy(ctx_.szWorkDir, "C:\\");
        EXPECT_FALSE(CheckDiskSpace(&ctx_));
        EXPECT_EQ(ctx_.nStatus, LS_ERR_READ);
        EXPECT_EQ(ctx_.nErrno, c.expectedErrno);
        EXPECT_EQ(ctx_.lpszErrObject, ctx_.szArchivePath);
        EXPECT_TRUE(Boxes().empty());
        FileClose(ctx_.hArchive);
    }
}

}  // namespace
}  // namespace workdir_test
