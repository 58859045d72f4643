// The install-set reader run as the loader runs it (open volume 1, read the
// required size, one extraction step after another) over volumes written
// byte by byte into a sandbox drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "installset/installset.h"
#include "platform/posix/seams.h"
#include "tests/support/test_support.h"

using namespace platform;

using namespace testing_support;
namespace seams = platform::seams;

namespace {

const char kProgram[] = "C:\\DOWNLOAD\\PACKAGE.EXE";
const char kVolume2[] = "C:\\DOWNLOAD\\PACKAGE.V02";
const char kWorkDir[] = "T:\\WORK";

// A sandbox with C:\DOWNLOAD holding the volumes and T:\WORK as the work
// directory, and the run's record.
struct ReaderRun {
    DriveSandbox drives;
    LoaderContext ctx = ClearedContext();
    int steps = 0;

    ReaderRun() {
        ctx.hArchive = -1;
        mkdir(drives.C("DOWNLOAD").c_str(), 0755);
        mkdir(drives.T("WORK").c_str(), 0700);
    }
    ~ReaderRun() {
        if (ctx.hArchive >= 0) FileClose(ctx.hArchive);
        RemoveExtractedFiles(&ctx);
    }

    void WriteVolumes(const std::string& volume1, const std::string& volume2 = "") {
        WriteFile(drives.C("DOWNLOAD/PACKAGE.EXE"), volume1);
        if (!volume2.empty()) WriteFile(drives.C("DOWNLOAD/PACKAGE.V02"), volume2);
    }

    // The loader's sequence up to the end of extraction; the handle stays
    // open as the loader leaves it for its close step.
    // Up to the first entry: volume 1 open, the required size read.
    bool OpenForExtraction() {
        LocateProgramFile(&ctx, kProgram);
        CopyString(ctx.szWorkDir, kPathCapacity, kWorkDir);
        ctx.hArchive = -1;
        errno = EAGAIN;  // left from before the run: no report may name it
        return OpenVolume(&ctx) && ReadRequiredSize(&ctx);
    }

    void RunExtraction() {
        if (!OpenForExtraction()) return;
        while (++steps < 1000 && ExtractStep(&ctx)) {
        }
    }

    std::string Work(const std::string& name) { return drives.T("WORK/" + name); }

    std::string Report() {
        char text[256];
        ComposeReport(&ctx, text, sizeof text);
        return text;
    }
};

class ReaderTest : public ::testing::Test, public ReaderRun {};

std::string Stub(size_t size) { return Filler(size, 5); }

// ------------------------------------------------------------- failures

struct FailureCase {
    const char* what;
    std::string volume1;
    std::string volume2;
    LoaderStatus status;
    const char* errObject;  // the path the report names
    const char* verb;
    ReadFault fault;  // what the reader leaves for instset's words
};

std::string SmallSet() { return FileEntry("SETUP.EXE", "setup", 1); }

// Volume 1 whose trailer is followed by `tail` bytes, the whole at least
// 2064 bytes long.
std::string WithTail(size_t tail) { return Volume1(Stub(3000), 100, SmallSet(), tail); }

// Volume 1 of exactly `total` bytes: the stub takes up what the set leaves.
std::string OfTotalSize(size_t total) {
    size_t rest = 4 + SmallSet().size() + 11;
    return Volume1(Stub(total - rest), 100, SmallSet());
}

// Volume 1 whose trailer carries a chosen first-entry offset.
std::string WithOffset(int32_t offset) {
    return Stub(3000) + Le32(100) + SmallSet() + Trailer(offset);
}

// Volume 1 that links to PACKAGE.V02, and a volume 2 of given entries.
std::string LinkingVolume1() {
    return Volume1(Stub(3000), 100, FileEntry("SETUP.EXE", "setup", 1) + LinkEntry("PACKAGE.V02"));
}

// A later volume whose first-entry offset points at `cut`, a header cut
// short by the end of the file.
std::string VolumeEndingIn(const std::string& cut) {
    std::string entries = FileEntry("README.TXT", Filler(2100), 1);
    std::string body = entries + Trailer(static_cast<int32_t>(entries.size() + 11));
    return body + cut;
}

std::vector<FailureCase> FailureCases() {
    std::string cutHeader = RawHeader(0, 5, "A.TXT", 10, 1);
    std::vector<FailureCase> cases = {
        {"volume of 2063 bytes", OfTotalSize(2063), "", LS_ERR_SEEK, kProgram, "seeking", RF_WINDOW_SEEK_FAILED},
        {"signature 2065 bytes before the end", WithTail(2054), "", LS_ERR_READ, kProgram, "reading",
         RF_NO_SIGNATURE},
        {"no signature at all", Stub(5000), "", LS_ERR_READ, kProgram, "reading", RF_NO_SIGNATURE},
        {"signature, no offset", Stub(3000) + Le32(0) + SmallSet() + "KRVSIG" + std::string(1, '\0'), "",
         LS_ERR_READ, kProgram, "reading", RF_OFFSET_CUT_SHORT},
        {"first-entry offset below 4", WithOffset(2), "", LS_ERR_SEEK, kProgram, "seeking", RF_OFFSET_UNUSABLE},
        {"first-entry offset 3", WithOffset(3), "", LS_ERR_SEEK, kProgram, "seeking", RF_OFFSET_UNUSABLE},
        {"first-entry offset of 2^31 or more", WithOffset(INT32_MIN + 2), "", LS_ERR_SEEK, kProgram,
         "seeking", RF_OFFSET_UNUSABLE},
        {"required-size field cut by the end",
         WithOffset(static_cast<int32_t>(WithOffset(0).size() + 2)), "", LS_ERR_READ, kProgram,
         "reading", RF_REQUIRED_CUT_SHORT},
        {"linked volume missing", LinkingVolume1(), "", LS_ERR_OPEN, kVolume2, "opening", RF_OPEN_FAILED},
        {"linked volume too short", LinkingVolume1(), Stub(100), LS_ERR_SEEK, kVolume2, "seeking",
         RF_WINDOW_SEEK_FAILED},
        {"link back to volume 1", LinkingVolume1(), LaterVolume(LinkEntry("PACKAGE.EXE"), 2100), LS_ERR_READ,
         kProgram, "reading", RF_VOLUME_READ_BEFORE},
        {"link back, other case", LinkingVolume1(), LaterVolume(LinkEntry("package.exe"), 2100), LS_ERR_READ,
         "C:\\DOWNLOAD\\package.exe", "reading", RF_VOLUME_READ_BEFORE},
        {"link to itself", LinkingVolume1(), LaterVolume(LinkEntry("PACKAGE.V02"), 2100), LS_ERR_READ,
         kVolume2, "reading", RF_VOLUME_READ_BEFORE},
        // A system call failed: its errno says why, no fault is left.
        {"duplicate names", Volume1(Stub(3000), 1, FileEntry("A.TXT", "1", 1) + FileEntry("A.TXT", "2", 1)),
         "", LS_ERR_OPEN, "T:\\WORK\\A.TXT", "opening", RF_NONE},
        {"duplicate names, other case",
         Volume1(Stub(3000), 1, FileEntry("A.TXT", "1", 1) + FileEntry("a.txt", "2", 1)), "", LS_ERR_OPEN,
         "T:\\WORK\\a.txt", "opening", RF_NONE},
        {"negative data size", Volume1(Stub(3000), 1, RawHeader(0, 5, "A.TXT", -1, 1)), "", LS_ERR_READ,
         kProgram, "reading", RF_SIZE_NEGATIVE},
        {"data running past the end of the volume",
         Volume1(Stub(3000), 1, RawHeader(0, 9, "SETUP.EXE", 1000000, 1) + Filler(10), 7), "", LS_ERR_READ,
         kProgram, "reading", RF_DATA_PAST_TRAILER},
        {"data running one byte into the trailer",
         Volume1(Stub(3000), 1, SmallSet() + RawHeader(0, 5, "A.TXT", 11, 1) + Filler(10)), "", LS_ERR_READ,
         kProgram, "reading", RF_DATA_PAST_TRAILER},
    };
    // A signature followed by one to three bytes of its offset.
    for (size_t keep = 1; keep <= 3; ++keep) {
        cases.push_back({"signature, offset cut short",
                         Stub(3000) + Le32(0) + SmallSet() + Trailer(3004).substr(0, 7 + keep), "",
                         LS_ERR_READ, kProgram, "reading", RF_OFFSET_CUT_SHORT});
    }
    // A header cut at each of its fields by the end of the volume: before
    // its name (5 bytes) is whole, or after it.
    for (size_t keep : {0, 1, 2, 3, 5, 8, 9, 12, 15}) {
        cases.push_back({"header cut short", LinkingVolume1(), VolumeEndingIn(cutHeader.substr(0, keep)),
                         LS_ERR_READ, kVolume2, "reading",
                         keep < 8 ? RF_HEADER_CUT_SHORT : RF_HEADER_CUT_AFTER_NAME});
    }
    // Names that are not plain file names are damaged headers.
    for (std::string name : {std::string(), std::string("."), std::string(".."), std::string("A\\B"),
                             std::string("A/B"), std::string("C:X"), std::string("A\0B", 3),
                             std::string(261, 'N')}) {
        cases.push_back({"damaged name",
                         Volume1(Stub(3000), 1,
                                 RawHeader(0, static_cast<uint16_t>(name.size()), name, 1, 1) + "x"),
                         "", LS_ERR_READ, kProgram, "reading",
                         name.empty() ? RF_NAME_EMPTY : name.size() > 260 ? RF_NAME_TOO_LONG : RF_NAME_NOT_PLAIN});
    }
    // A wildcard: our DOS machine creates no file of such a name.
    for (std::string name : {"A?B", "*"}) {
        cases.push_back({"wildcard in a name",
                         Volume1(Stub(3000), 1, SmallSet() + FileEntry(name, "x", 1)), "", LS_ERR_OPEN,
                         name == "*" ? "T:\\WORK\\*" : "T:\\WORK\\A?B", "opening", RF_NONE});
    }
    return cases;
}

TEST_F(ReaderTest, EveryFailureEndsInItsStatusAndReport) {
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.what);
        ReaderRun run;  // each case on fresh drives
        run.WriteVolumes(c.volume1, c.volume2);
        run.RunExtraction();
        EXPECT_EQ(run.ctx.nStatus, c.status);
        ASSERT_NE(run.ctx.lpszErrObject, nullptr);
        EXPECT_STREQ(run.ctx.lpszErrObject, c.errObject);
        // Where no system error explains it, the report says in words
        // that the package is cut short or damaged.
        const bool cut = c.fault == RF_OFFSET_CUT_SHORT || c.fault == RF_REQUIRED_CUT_SHORT || c.fault == RF_HEADER_CUT_SHORT ||
                         c.fault == RF_HEADER_CUT_AFTER_NAME || c.fault == RF_DATA_CUT_SHORT;
        const char* reason = run.ctx.nErrno != 0 ? ErrorText(run.ctx.nErrno)
                             : cut                ? testing_support::kCutShortReason
                                                  : testing_support::kDamagedReason;
        std::string expected = std::string("While ") + c.verb + " " + HostPathOf(c.errObject) + "...\n" + reason + "\n";
        EXPECT_EQ(run.Report(), expected);
        EXPECT_EQ(run.ctx.nReadFault, c.fault);
        // A damaged set is no system error; other failures carry their own.
        if (c.status == LS_ERR_READ) {
            EXPECT_EQ(run.ctx.nErrno, 0);
        }
        EXPECT_NE(run.ctx.nErrno, EAGAIN);
        EXPECT_LT(run.steps, 10) << "the reader must not loop";
    }
}

TEST_F(ReaderTest, RefusedLinkLeavesNoHandleToCloseTwice) {
    WriteVolumes(LinkingVolume1(), LaterVolume(LinkEntry("PACKAGE.EXE"), 2100));
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
    EXPECT_EQ(ctx.hArchive, -1) << "the volume was closed at the link";
}

TEST_F(ReaderTest, ChainLongerThanTheVolumeCountCanHoldEnds) {
    WriteVolumes(LinkingVolume1(), LaterVolume(FileEntry("README.TXT", "r", 1), 2100));
    ASSERT_TRUE(OpenForExtraction());
    ASSERT_EQ(ExtractStep(&ctx), 1);
    ctx.nVolumes = kMaxVolumes;  // as after 32767 volumes
    EXPECT_EQ(ExtractStep(&ctx), 0);
    EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
    EXPECT_EQ(ctx.nReadFault, RF_TOO_MANY_VOLUMES);
    EXPECT_STREQ(ctx.lpszErrObject, kVolume2);
    EXPECT_EQ(ctx.hArchive, -1);
}

// Every plain name is a file of its own here: those Windows would turn
// into a device or another file (the Win32 back end refuses them), those
// it refuses outright, and those that only resemble a device. The first
// entry is one of them too.
TEST_F(ReaderTest, EveryPlainNameIsExtractedWithItsDataAndTime) {
    const std::vector<std::string> names = {
        "aux.c", "con.h", "notes.", "nul", "trailing ", "Prn.txt", "AUX.tar.gz", "COM1", "com9.log",
        "LPT1", "lpt9.x", "NUL .txt", "README ", "A.TXT.", "...", "con.", "tab\there", "a<b>", "q\"uote\"",
        "p|q", "COM0", "COM10", "LPT", "CONSOLE", "NULL.TXT", "AUX_", "XCON", ".CON", "A.NUL", "CO.M1"};
    std::string entries;
    for (size_t i = 0; i < names.size(); ++i)
        entries += FileEntry(names[i], "data of " + names[i], 1000000000 + static_cast<int32_t>(i));
    WriteVolumes(Volume1(Stub(3000), 1, entries));
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_OK) << Report();
    EXPECT_EQ(ctx.nReadFault, RF_NONE);
    EXPECT_STREQ(ctx.szSetupName, "aux.c");
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(ReadFile(Work(names[i])), "data of " + names[i]);
        EXPECT_EQ(ModificationTime(Work(names[i])), 1000000000 + static_cast<int64_t>(i));
    }
    EXPECT_EQ(ListDirectory(drives.T("WORK")).size(), names.size()) << "each under its own name";
}

TEST_F(ReaderTest, TrailerPastTwoToThe31IsRefusedNotTakenAsTheEnd) {
    // The trailer search starts below 2^31, the trailer lies past it:
    // three entries, the last one's (sparse) data reaching the trailer.
    const off_t size = (off_t{1} << 31) + 100;
    std::string head = Volume1(Stub(3000), 1, FileEntry("A", "a", 1) + FileEntry("B", "b", 1));
    head.resize(head.size() - 11);  // without its trailer
    const off_t dataLength = size - 11 - static_cast<off_t>(head.size()) - 12;
    head += RawHeader(0, 1, "C", static_cast<int32_t>(dataLength), 1);
    std::string path = drives.C("DOWNLOAD/PACKAGE.EXE");
    WriteFile(path, head);
    std::string trailer = Trailer(3004);
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(pwrite(fd, trailer.data(), trailer.size(), size - 11), 11);
    close(fd);
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_ERR_SEEK);
    EXPECT_EQ(ctx.nErrno, EOVERFLOW);
    EXPECT_EQ(ctx.nReadFault, RF_TRAILER_POSITION);
    EXPECT_STREQ(ctx.lpszErrObject, kProgram);
    EXPECT_TRUE(ListDirectory(drives.T("WORK")).empty());
}

TEST_F(ReaderTest, DamagedFirstHeaderCreatesNothing) {
    WriteVolumes(Volume1(Stub(3000), 1, RawHeader(0, 4, "..\\X", 1, 1) + "x"));
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
    EXPECT_TRUE(ListDirectory(drives.T("WORK")).empty());
    EXPECT_TRUE(ListDirectory(drives.T()) == std::vector<std::string>{"WORK"});
}

TEST_F(ReaderTest, OutputThatCannotBeCreatedNamesTheFullOutputPath) {
    // Something of that name is in the way: the create's errno, nothing registered.
    WriteVolumes(Volume1(Stub(3000), 1, FileEntry("A.TXT", "data", 1)));
    mkdir(Work("A.TXT").c_str(), 0700);
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_ERR_OPEN);
    EXPECT_EQ(ctx.nErrno, EEXIST);
    EXPECT_EQ(ctx.lpszErrObject, ctx.szEntryName);
    EXPECT_EQ(ctx.pFiles, nullptr);
    EXPECT_EQ(Report(), "While opening " + HostPathOf("T:\\WORK\\A.TXT") + "...\n" + std::strerror(EEXIST) + "\n");
    rmdir(Work("A.TXT").c_str());
}

TEST_F(ReaderTest, ShortReadReportsNoSystemErrorButACutShortPackage) {
    // A cut header sets no errno of its own: the report says in words what
    // is wrong, not the text of a system error that never was.
    WriteVolumes(LinkingVolume1(), VolumeEndingIn(std::string(1, '\0')));
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
    EXPECT_EQ(ctx.nErrno, 0);
    EXPECT_EQ(Report(), "While reading " + HostPathOf(kVolume2) + "...\n" +
                            testing_support::kCutShortReason + "\n");
}

// A volume that is not a regular file is an open failure: a FIFO would
// block in open, a device would feed the trailer search for ever, a
// directory has no bytes. The alarm turns a hang into a failure.
TEST_F(ReaderTest, VolumeThatIsNoRegularFileIsAnOpenFailure) {
    struct {
        const char* what;
        bool firstVolume;  // else volume 2
        int (*make)(const std::string& path);
        int error;
    } cases[] = {
        {"volume 2 a FIFO", false, [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, ENXIO},
        {"volume 2 a link to /dev/zero", false,
         [](const std::string& p) { return symlink("/dev/zero", p.c_str()); }, ENXIO},
        {"volume 2 a directory", false, [](const std::string& p) { return mkdir(p.c_str(), 0700); }, EISDIR},
        {"volume 1 a link to /dev/zero", true,
         [](const std::string& p) { return symlink("/dev/zero", p.c_str()); }, ENXIO},
    };
    alarm(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderRun run;
        const char* volume = c.firstVolume ? kProgram : kVolume2;
        if (!c.firstVolume) run.WriteVolumes(LinkingVolume1());
        ASSERT_EQ(c.make(run.drives.C(c.firstVolume ? "DOWNLOAD/PACKAGE.EXE" : "DOWNLOAD/PACKAGE.V02")), 0);
        run.RunExtraction();
        EXPECT_EQ(run.ctx.nStatus, LS_ERR_OPEN);
        EXPECT_EQ(run.ctx.nErrno, c.error);
        EXPECT_EQ(run.Report(), "While opening " + HostPathOf(volume) + "...\n" + std::strerror(c.error) + "\n");
    }
    alarm(0);
}

// ----------------------------------------------------- injected faults

TEST_F(ReaderTest, DiskFullDuringCopyIsAWriteFailureAndTheFileIsRemoved) {
    WriteVolumes(
        Volume1(Stub(3000), 1, FileEntry("A.TXT", "a", 1) + FileEntry("BIG.DAT", Filler(kCopyChunk + 9000), 1)));
    seams::LimitWrittenBytes(1 + kCopyChunk + 5000);
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_ERR_WRITE);
    EXPECT_EQ(ctx.nErrno, ENOSPC);
    EXPECT_STREQ(ctx.lpszErrObject, "T:\\WORK\\BIG.DAT");
    EXPECT_EQ(Report(), "While writing " + HostPathOf("T:\\WORK\\BIG.DAT") + "...\n" + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(ReadFile(Work("BIG.DAT")).size(), static_cast<size_t>(kCopyChunk + 5000))
        << "a whole chunk, then what still fit";
    RemoveExtractedFiles(&ctx);
    EXPECT_FALSE(FileExists(drives.T("WORK")));
}

// A file whose data does not match the manifest is judged beside the copy;
// once the verdict is in, the copy of the long file after it stops within
// a chunk, though that file has megabytes left: the disk fills up 2 MiB
// into it, and the run ends with the damage, not with the full disk.
TEST_F(ReaderTest, DamagedFileStopsTheCopyOfTheLongFileAfterIt) {
    TempDir sources;
    const std::string small = Filler(1000, 7);
    WriteFile(sources.path() + "/A.DAT", small);
    WriteFile(sources.path() + "/BIG.DAT", Filler(8 << 20, 3));
    const std::string package = drives.C("DOWNLOAD/PACKAGE.EXE");
    RunResult made = RunProgram({InstsetPath(), "create", "-o", package, "--stub", InstsetPath(), "--required", "0",
                                 "A.DAT=" + sources.path() + "/A.DAT", "BIG.DAT=" + sources.path() + "/BIG.DAT"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string bytes = ReadFile(package);
    const size_t at = bytes.find(small);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 500] = static_cast<char>(bytes[at + 500] ^ 0x10);
    WriteFile(package, bytes);

    seams::LimitWrittenBytes(1000 + (2 << 20));
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
    EXPECT_EQ(ctx.nReadFault, RF_MANIFEST_HASH);
    EXPECT_EQ(Report(), "While reading " + HostPathOf(kProgram) +
                            "...\nThe installation package is damaged and should be obtained again.\n");
    // At most the checks' half megabyte in flight, and the chunk in hand.
    EXPECT_LE(ReadFile(Work("BIG.DAT")).size(), static_cast<size_t>((512 << 10) + kCopyChunk));
}

// The disk fills up halfway through the second of three large chunks,
// with and without a manifest: the write that comes up short ends the copy
// there. The file holds what was written before, nothing of the volume is
// read past that chunk, and the run ends with the write failure (the
// file's check is dropped, not failed).
TEST_F(ReaderTest, WriteFailureInTheMiddleOfALargeChunkIsCaughtThere) {
    const std::string data = Filler(3 * kCopyChunk, 9);
    const int32_t writable = kCopyChunk + kCopyChunk / 2 + 17;
    for (bool manifest : {false, true}) {
        SCOPED_TRACE(manifest ? "with a manifest" : "without a manifest");
        ReaderRun run;
        seams::Reset();
        if (manifest) {
            TempDir sources;
            WriteFile(sources.path() + "/BIG.DAT", data);
            RunResult made = RunProgram({InstsetPath(), "create", "-o", run.drives.C("DOWNLOAD/PACKAGE.EXE"), "--stub",
                                         InstsetPath(), "--required", "0", "BIG.DAT=" + sources.path() + "/BIG.DAT"});
            ASSERT_EQ(made.exitCode, 0) << made.err;
        } else {
            run.WriteVolumes(Volume1(Stub(3000), 1, FileEntry("BIG.DAT", data, 1)));
        }
        ASSERT_TRUE(run.OpenForExtraction());
        int error = 0;
        ASSERT_TRUE(ReadEntryHeader(&run.ctx, &error));
        const int32_t dataStart = FileTell(run.ctx.hArchive);
        seams::LimitWrittenBytes(writable);
        EXPECT_EQ(ExtractFile(&run.ctx), 0);
        EXPECT_EQ(run.ctx.nStatus, LS_ERR_WRITE);
        EXPECT_EQ(run.ctx.nErrno, ENOSPC);
        EXPECT_STREQ(run.ctx.lpszErrObject, "T:\\WORK\\BIG.DAT");
        EXPECT_EQ(FileTell(run.ctx.hArchive), dataStart + 2 * kCopyChunk) << "no chunk read after the one that failed";
        EXPECT_EQ(ReadFile(run.Work("BIG.DAT")), data.substr(0, static_cast<size_t>(writable)));
        EXPECT_EQ(ManifestDataChecked(&run.ctx, &error), 1) << "the check of the file is dropped, not failed";
        EXPECT_EQ(error, 0);
        RemoveExtractedFiles(&run.ctx);
        EXPECT_FALSE(FileExists(run.drives.T("WORK"))) << "nothing is left";
        seams::Reset();
    }
}

// A system call that fails under the reader: the failure is recorded with
// that call's own error number, and the report gives its text, never the
// words of a damaged package nor an error left from before.
TEST_F(ReaderTest, FailedSystemCallIsRecordedWithItsOwnError) {
    enum Stage { OPENING, REQUIRED_SIZE, HEADER };
    const struct {
        const char* what;
        bool manifest;  // volume 1 made by instset create, with a manifest
        Stage stage;    // the step during which every call of op from the nth on fails
        seams::Op op;
        int nth;
        int error;
        LoaderStatus status;
        const char* verb;
        ReadFault fault;
    } cases[] = {
        {"volume 1 cannot be opened", false, OPENING, seams::Op::Open, 1, EACCES, LS_ERR_OPEN, "opening",
         RF_OPEN_FAILED},
        {"the manifest's handle cannot be opened", true, OPENING, seams::Op::Open, 2, EMFILE, LS_ERR_OPEN,
         "opening", RF_OPEN_FAILED},
        {"no seek to the trailer search", false, OPENING, seams::Op::Seek, 1, ESPIPE, LS_ERR_SEEK, "seeking",
         RF_WINDOW_SEEK_FAILED},
        {"the trailer search cannot read", false, OPENING, seams::Op::Read, 1, EIO, LS_ERR_READ, "reading",
         RF_NO_SIGNATURE},
        {"no position after the signature", false, OPENING, seams::Op::Tell, 1, EOVERFLOW, LS_ERR_SEEK, "seeking",
         RF_TRAILER_POSITION},
        {"the required size cannot be read", false, REQUIRED_SIZE, seams::Op::Read, 1, EIO, LS_ERR_READ, "reading",
         RF_REQUIRED_CUT_SHORT},
        {"a header cannot be read", false, HEADER, seams::Op::Read, 1, ENXIO, LS_ERR_READ, "reading",
         RF_HEADER_CUT_SHORT},
        {"a header after a manifest cannot be read", true, HEADER, seams::Op::Read, 1, ENXIO, LS_ERR_READ,
         "reading", RF_HEADER_CUT_SHORT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderRun run;
        seams::Reset();
        if (c.manifest) {
            TempDir sources;
            WriteFile(sources.path() + "/SETUP.EXE", "setup");
            RunResult made = RunProgram({InstsetPath(), "create", "-o", run.drives.C("DOWNLOAD/PACKAGE.EXE"), "--stub",
                                         InstsetPath(), "--required", "0", "SETUP.EXE=" + sources.path() + "/SETUP.EXE"});
            ASSERT_EQ(made.exitCode, 0) << made.err;
        } else {
            run.WriteVolumes(Volume1(Stub(3000), 1, SmallSet()));
        }
        LocateProgramFile(&run.ctx, kProgram);
        CopyString(run.ctx.szWorkDir, kPathCapacity, kWorkDir);
        run.ctx.hArchive = -1;
        errno = EAGAIN;  // left from before: no report may name it
        if (c.stage == OPENING) seams::FailFrom(c.op, c.nth, c.error);
        int done = OpenVolume(&run.ctx);
        if (c.stage != OPENING) {
            ASSERT_EQ(done, 1);
            if (c.stage == REQUIRED_SIZE) seams::FailFrom(c.op, c.nth, c.error);
            done = ReadRequiredSize(&run.ctx);
        }
        if (c.stage == HEADER) {
            ASSERT_EQ(done, 1);
            seams::FailFrom(c.op, c.nth, c.error);
            done = ExtractStep(&run.ctx);
        }
        seams::Reset();
        EXPECT_EQ(done, 0);
        EXPECT_EQ(run.ctx.nStatus, c.status);
        EXPECT_EQ(run.ctx.nErrno, c.error);
        EXPECT_EQ(run.ctx.nReadFault, c.fault);
        EXPECT_EQ(run.ctx.lpszErrObject, run.ctx.szArchivePath);
        EXPECT_EQ(run.Report(), std::string("While ") + c.verb + " " + HostPathOf(kProgram) + "...\n" +
                                    ErrorText(c.error) + "\n");
    }
}

// What the reader knows of a set (its manifest, the volumes it has
// opened) is its record's: a second record that opens another set, as a
// tool that reads several packages does, neither forgets nor borrows it.
TEST_F(ReaderTest, EachRecordKeepsItsOwnManifestAndVolumes) {
    TempDir sources;
    WriteFile(sources.path() + "/SETUP.EXE", "setup");
    WriteFile(sources.path() + "/DATA.BIN", Filler(5000, 3));
    RunResult made = RunProgram({InstsetPath(), "create", "-o", drives.C("DOWNLOAD/PACKAGE.EXE"), "--stub",
                                 InstsetPath(), "--required", "0", "SETUP.EXE=" + sources.path() + "/SETUP.EXE",
                                 "DATA.BIN=" + sources.path() + "/DATA.BIN"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Another package beside it, without a manifest, in two volumes.
    WriteFile(drives.C("DOWNLOAD/OTHER.EXE"),
              Volume1(Stub(3000), 1, FileEntry("A.TXT", "a", 1) + LinkEntry("OTHER.V02")));
    WriteFile(drives.C("DOWNLOAD/OTHER.V02"), LaterVolume(FileEntry("B.TXT", "b", 1), 2100));

    ASSERT_TRUE(OpenForExtraction());
    ASSERT_EQ(CurrentManifest(&ctx)->fPresent, 1);
    ASSERT_EQ(CurrentManifest(&ctx)->lRecords, 2);

    LoaderContext other = ClearedContext();
    other.hArchive = -1;
    LocateProgramFile(&other, "C:\\DOWNLOAD\\OTHER.EXE");
    CopyString(other.szWorkDir, kPathCapacity, kWorkDir);
    ASSERT_EQ(OpenVolume(&other), 1);
    EXPECT_EQ(CurrentManifest(&other)->fPresent, 0);
    EXPECT_EQ(CurrentManifest(&ctx)->fPresent, 1) << "the first record's manifest is not forgotten";
    EXPECT_TRUE(VolumeAlreadyRead(&other, "C:\\DOWNLOAD\\OTHER.EXE"));
    EXPECT_FALSE(VolumeAlreadyRead(&other, kProgram));
    EXPECT_TRUE(VolumeAlreadyRead(&ctx, kProgram));
    EXPECT_FALSE(VolumeAlreadyRead(&ctx, "C:\\DOWNLOAD\\OTHER.EXE"));
    // The other set read to its end, through its link.
    ASSERT_EQ(ReadRequiredSize(&other), 1);
    int steps = 0;
    while (++steps < 10 && ExtractStep(&other)) {
    }
    EXPECT_EQ(other.nStatus, LS_OK);
    EXPECT_EQ(other.nVolumes, 2);
    EXPECT_EQ(ReadFile(Work("B.TXT")), "b");
    if (other.hArchive >= 0) FileClose(other.hArchive);
    other.hArchive = -1;
    other.szWorkDir[0] = '\0';  // the work directory stays for the first record
    RemoveExtractedFiles(&other);
    EXPECT_EQ(other.pVolumesSeen, nullptr);

    // The first set, checked against its manifest, its second handle open.
    while (++steps < 100 && ExtractStep(&ctx)) {
    }
    EXPECT_EQ(ctx.nStatus, LS_OK) << Report();
    EXPECT_EQ(ReadFile(Work("DATA.BIN")), Filler(5000, 3));
}

TEST_F(ReaderTest, ReadErrorInsideDataIsAReadFailureNamingTheVolume) {
    WriteVolumes(Volume1(Stub(3000), 1, FileEntry("BIG.DAT", Filler(kCopyChunk + 9000), 1)));
    ASSERT_TRUE(OpenForExtraction());
    int error = 0;
    ASSERT_TRUE(ReadEntryHeader(&ctx, &error));
    seams::FailCall(seams::Op::Read, 2, EIO);  // the second chunk
    EXPECT_EQ(ExtractFile(&ctx), 0);
    EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
    EXPECT_EQ(ctx.nErrno, EIO);
    EXPECT_EQ(ctx.nReadFault, RF_DATA_CUT_SHORT);
    EXPECT_EQ(ctx.lpszErrObject, ctx.szArchivePath);
    EXPECT_EQ(ReadFile(Work("BIG.DAT")).size(), static_cast<size_t>(kCopyChunk));
    ASSERT_NE(ctx.pFiles, nullptr) << "the incomplete file is registered";
    EXPECT_STREQ(ctx.pFiles->szPath, "T:\\WORK\\BIG.DAT");
}

TEST_F(ReaderTest, EndOfRunRequestStopsTheCopyWithinAChunk) {
    // The request comes as a program's signal handler makes it, while the
    // first chunk is being written.
    WriteVolumes(Volume1(Stub(3000), 1, FileEntry("BIG.DAT", Filler(3 * kCopyChunk), 1)));
    ASSERT_TRUE(OpenForExtraction());
    int error = 0;
    ASSERT_TRUE(ReadEntryHeader(&ctx, &error));
    ASSERT_EQ(platform::EndOfRunRequested(), 0);
    seams::BeforeCall(seams::Op::Write, [] { platform::RequestEndOfRun(); });
    EXPECT_EQ(ExtractFile(&ctx), 0);
    EXPECT_NE(platform::EndOfRunRequested(), 0);
    EXPECT_EQ(ctx.nStatus, LS_OK) << "a request to end is no failure";
    EXPECT_EQ(ReadFile(Work("BIG.DAT")).size(), static_cast<size_t>(kCopyChunk)) << "the chunk in hand, no more";
    ASSERT_NE(ctx.pFiles, nullptr) << "the partial file is registered for removal";
    EXPECT_STREQ(ctx.pFiles->szPath, "T:\\WORK\\BIG.DAT");
}

TEST_F(ReaderTest, FileWithoutRegisterNodeStaysBehind) {
    WriteVolumes(Volume1(Stub(3000), 1, FileEntry("A.TXT", "a", 1) + FileEntry("B.TXT", "b", 1)));
    ASSERT_TRUE(OpenForExtraction());
    seams::FailCall(seams::Op::Allocate, 1, ENOMEM);
    EXPECT_EQ(ExtractStep(&ctx), 1);
    EXPECT_EQ(ExtractStep(&ctx), 0);
    EXPECT_EQ(ctx.nStatus, LS_OK) << "a missing node is not a failure";
    RemoveExtractedFiles(&ctx);
    EXPECT_EQ(ListDirectory(drives.T("WORK")), std::vector<std::string>{"A.TXT"});
}

// -------------------------------------------------------- sound sets

TEST_F(ReaderTest, TrailerWindowEdges) {
    struct {
        const char* what;
        std::string volume;
    } cases[] = {
        {"volume of exactly 2064 bytes", OfTotalSize(2064)},
        {"signature exactly 2064 bytes before the end", WithTail(2053)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderRun run;
        run.WriteVolumes(c.volume);
        run.RunExtraction();
        EXPECT_EQ(run.ctx.nStatus, LS_OK);
        EXPECT_EQ(ReadFile(run.Work("SETUP.EXE")), "setup");
    }
}

TEST_F(ReaderTest, SignatureSearchRestartsOnTheByteThatBrokeTheMatch) {
    // The last file ends in "KRVS": the trailer starts at the second K.
    std::string data = Filler(3000) + "KRVS";
    std::string volume = LaterVolume(FileEntry("README.TXT", data, 1));
    WriteVolumes(LinkingVolume1(), volume);
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_OK);
    EXPECT_EQ(ctx.lTrailerPos, static_cast<int32_t>(volume.size() - 11));
    EXPECT_EQ(ReadFile(Work("README.TXT")), data);
}

TEST_F(ReaderTest, FirstOfTwoSignaturesIsTheTrailer) {
    // A copy of the signature inside the window, before the real trailer.
    std::string early = std::string("KRVSIG\0", 7) + Le32(3004);
    std::string volume = Volume1(Stub(3000), 1, FileEntry("SETUP.EXE", Filler(500) + early + Filler(100), 1));
    WriteVolumes(volume);
    LocateProgramFile(&ctx, kProgram);
    ASSERT_TRUE(OpenVolume(&ctx));
    EXPECT_EQ(ctx.lTrailerPos, static_cast<int32_t>(3004 + 20 + 500));
    EXPECT_EQ(FileTell(ctx.hArchive), 3000);
    EXPECT_EQ(ctx.nVolumes, 1);
    EXPECT_EQ(ctx.lpszErrObject, ctx.szArchivePath);
}

TEST_F(ReaderTest, DataRunningPastTheTrailerIsNeverExtracted) {
    // Its file would get the trailer's bytes and whatever follows them.
    WriteVolumes(Volume1(Stub(3000), 1, SmallSet() + RawHeader(0, 5, "A.TXT", 5000, 1) + Filler(10), 7));
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
    EXPECT_EQ(ctx.nErrno, 0);
    EXPECT_EQ(ctx.lpszErrObject, ctx.szArchivePath);
    EXPECT_EQ(ListDirectory(drives.T("WORK")), std::vector<std::string>{"SETUP.EXE"});
    RemoveExtractedFiles(&ctx);
    EXPECT_FALSE(FileExists(drives.T("WORK")));
}

TEST_F(ReaderTest, VolumeCutShortUnderTheReaderFailsTheEntry) {
    // Beyond what the layer reads ahead: the cut is met by a read.
    std::string big = Filler(1 << 20, 3);
    WriteVolumes(Volume1(Stub(3000), 1, SmallSet() + FileEntry("BIG.DAT", big, 1)));
    ASSERT_TRUE(OpenForExtraction());
    ASSERT_EQ(ExtractStep(&ctx), 1);
    ASSERT_EQ(truncate(drives.C("DOWNLOAD/PACKAGE.EXE").c_str(), 3000 + 4 + 20 + 1000), 0);
    EXPECT_EQ(ExtractStep(&ctx), 0);
    EXPECT_EQ(ctx.nStatus, LS_ERR_READ);
    EXPECT_EQ(ctx.nErrno, 0);
    EXPECT_EQ(ctx.nReadFault, RF_DATA_CUT_SHORT);
    EXPECT_EQ(ctx.lpszErrObject, ctx.szArchivePath);
    EXPECT_LT(ReadFile(Work("BIG.DAT")).size(), big.size());
    RemoveExtractedFiles(&ctx);
    EXPECT_FALSE(FileExists(drives.T("WORK")));
}

TEST_F(ReaderTest, StepsAndVolumesOfAMultiVolumeSet) {
    // Entries after the link in volume 1 are never read.
    std::string volume1 = Volume1(Stub(3000), 1,
                                  FileEntry("SETUP.EXE", "", 820454400) + LinkEntry("PACKAGE.V02") +
                                      FileEntry("NEVER.TXT", "x", 1));
    std::string volume2 = LaterVolume(FileEntry("A.DAT", Filler(4096), 2) + FileEntry("B.DAT", Filler(4097), 3) +
                                          FileEntry("C.DAT", Filler(10000), 4),
                                      100);
    WriteVolumes(volume1, volume2);
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_OK);
    EXPECT_EQ(steps, 5) << "one step per entry, the link included";
    EXPECT_EQ(ctx.nVolumes, 2);
    EXPECT_STREQ(ctx.szSetupName, "SETUP.EXE");
    EXPECT_EQ(ListDirectory(drives.T("WORK")),
              (std::vector<std::string>{"A.DAT", "B.DAT", "C.DAT", "SETUP.EXE"}));
    EXPECT_EQ(ReadFile(Work("SETUP.EXE")), "");
    EXPECT_EQ(ModificationTime(Work("SETUP.EXE")), 820454400);
    EXPECT_EQ(ReadFile(Work("C.DAT")), Filler(10000));
    EXPECT_EQ(ModificationTime(Work("C.DAT")), 4);

    // The register runs newest first; removal empties it and the directory.
    ASSERT_NE(ctx.pFiles, nullptr);
    EXPECT_STREQ(ctx.pFiles->szPath, "T:\\WORK\\C.DAT");
    RemoveExtractedFiles(&ctx);
    EXPECT_EQ(ctx.pFiles, nullptr);
    EXPECT_FALSE(FileExists(drives.T("WORK")));
}

TEST_F(ReaderTest, LinkAsFirstEntryNamesTheSetupProgram) {
    WriteVolumes(Volume1(Stub(3000), 1, LinkEntry("PACKAGE.V02")),
                 LaterVolume(FileEntry("SETUP.EXE", "s", 1), 2100));
    RunExtraction();
    EXPECT_EQ(ctx.nStatus, LS_OK);
    EXPECT_STREQ(ctx.szSetupName, "PACKAGE.V02");
}

// The status tells nothing about what was created: what is registered goes,
// and the directory that szWorkDir names.
TEST_F(ReaderTest, RemovalTakesTheRegisterAndTheNamedDirectoryWhateverTheStatus) {
    for (LoaderStatus status : {LS_CANCELLED, LS_ERR_WORKDIR, LS_ERR_EXEC}) {
        SCOPED_TRACE(status);
        ReaderRun run;
        run.WriteVolumes(Volume1(Stub(3000), 1, FileEntry("SETUP.EXE", "s", 1) + FileEntry("A.TXT", "a", 1)));
        run.RunExtraction();
        ASSERT_EQ(ListDirectory(run.drives.T("WORK")), (std::vector<std::string>{"A.TXT", "SETUP.EXE"}));
        run.ctx.nStatus = status;
        RemoveExtractedFiles(&run.ctx);
        EXPECT_FALSE(FileExists(run.drives.T("WORK")));
    }
}

TEST_F(ReaderTest, EarlierFailureStopsAfterTheFirstFile) {
    WriteVolumes(Volume1(Stub(3000), 1, FileEntry("SETUP.EXE", "s", 1) + FileEntry("B.TXT", "b", 1)));
    ASSERT_TRUE(OpenForExtraction());
    ctx.nStatus = LS_ERR_READ;  // left by an earlier check that was overcome
    EXPECT_EQ(ExtractStep(&ctx), 0);
    EXPECT_EQ(ListDirectory(drives.T("WORK")), std::vector<std::string>{"SETUP.EXE"});
    EXPECT_NE(ctx.pFiles, nullptr);
}

// ------------------------------------------------------ locating itself

// ---------------------------------------------------- the longest name

// The look ahead for the longest file name reads volume 1's headers as the
// extraction will, and stops quietly at the first one it cannot use: the
// extraction reports that header in its turn. It never moves the reader's
// own handle, whether that stands at the required-size field or after it.
TEST_F(ReaderTest, LongestNameStopsAtTheFirstHeaderItCannotUse) {
    auto named = [](size_t length) { return std::string(length, 'n'); };
    const std::string first = FileEntry(named(20), "first", 1);
    const struct {
        const char* what;
        std::string entries;
        int longest;
    } cases[] = {
        {"every name is a file's", FileEntry("SETUP.EXE", "s", 1) + FileEntry(named(40), "x", 1) + first, 40},
        {"the longest that fits beside the shortest work directory",
         first + FileEntry(named(kMaxExtractableName), "x", 1), kMaxExtractableName},
        {"a link ends the volume, its own name no file's",
         first + LinkEntry(named(200)) + FileEntry(named(100), "x", 1), 20},
        {"a file name that fits beside no work directory",
         first + FileEntry(named(kMaxExtractableName + 1), "x", 1) + FileEntry(named(100), "x", 1), 20},
        {"an empty name", first + RawHeader(0, 0, "", 1, 1) + "x", 20},
        {"a name longer than a name holds", first + RawHeader(0, kMaxEntryName + 1, named(kMaxEntryName + 1), 1, 1) + "x",
         20},
        {"a negative data size", first + RawHeader(0, 100, named(100), -1, 1), 20},
        // Names the extraction refuses count for nothing: the set is
        // damaged there, and no longer name may send the work directory
        // elsewhere first.
        {"a name with a backslash in a set without folders", first + RawHeader(0, 100, named(98) + "\\n", 1, 1) + "x",
         20},
        {"a name with a zero byte", first + RawHeader(0, 100, named(50) + std::string(1, '\0') + named(49), 1, 1) + "x",
         20},
        {"a name of dots", first + RawHeader(0, 2, "..", 1, 1) + "x", 20},
        {"a folder's kind in a set without folders", first + RawHeader(kFolderEntryKind, 100, named(100), 0, 1), 20},
        {"a compressed kind in a set without compression",
         first + RawHeader(kCompressedEntryKind, 100, named(100), 1, 1) + "x", 20},
        {"a name cut short by the end of the volume", first + std::string("\0", 1) + Le16(100) + "nnnnn", 20},
        {"data that runs past the trailer", first + RawHeader(0, 30, named(30), 100000, 1) + "x", 30},
        {"nothing but a link", LinkEntry(named(30)), 0},
    };
    for (const auto& c : cases) {
        for (bool requiredRead : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (requiredRead ? ", the required size read" : ""));
            ReaderRun run;
            run.WriteVolumes(Volume1(Stub(3000), 100, c.entries));
            LocateProgramFile(&run.ctx, kProgram);
            ASSERT_TRUE(OpenVolume(&run.ctx));
            if (requiredRead) {
                ASSERT_TRUE(ReadRequiredSize(&run.ctx));
            }
            const int32_t before = FileTell(run.ctx.hArchive);
            EXPECT_EQ(LongestFileEntryName(&run.ctx), c.longest);
            EXPECT_EQ(FileTell(run.ctx.hArchive), before);
        }
    }
}

TEST(LocateSelf, SplitsTheProgramPath) {
    DriveSandbox drives;
    struct {
        const char* module;
        const char* sourceDir;
        const char* entryName;
        const char* archivePath;
    } cases[] = {
        {"C:\\DOWNLOAD\\PACKAGE.EXE", "C:\\DOWNLOAD", "PACKAGE.EXE", "C:\\DOWNLOAD\\PACKAGE.EXE"},
        {"C:\\PACKAGE.EXE", "C:", "PACKAGE.EXE", "C:\\PACKAGE.EXE"},
        // A name without a dot is the program's own name: nothing is added,
        // so no file beside it can be taken for it.
        {"C:\\APPS\\PACKAGE", "C:\\APPS", "PACKAGE", "C:\\APPS\\PACKAGE"},
        {"C:\\APPS.V1\\PACKAGE", "C:\\APPS.V1", "PACKAGE", "C:\\APPS.V1\\PACKAGE"},
        {"C:\\APPS\\PACKAGE.", "C:\\APPS", "PACKAGE.", "C:\\APPS\\PACKAGE."},
        {"c:/apps/package.exe", "C:\\apps", "package.exe", "C:\\apps\\package.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        platform::seams::SetModuleFileName(c.module);
        LoaderContext ctx = ClearedContext();
        LocateSelf(&ctx);
        EXPECT_STREQ(ctx.szSourceDir, c.sourceDir);
        EXPECT_STREQ(ctx.szEntryName, c.entryName);
        EXPECT_STREQ(ctx.szArchivePath, c.archivePath);
    }
    // A link from a program file in a root directory.
    LoaderContext ctx = ClearedContext();
    platform::seams::SetModuleFileName("C:\\PACKAGE.EXE");
    LocateSelf(&ctx);
    CopyString(ctx.szEntryName, kPathCapacity, "PACKAGE.V02");
    EXPECT_EQ(BuildVolumePath(&ctx), 1);
    EXPECT_STREQ(ctx.szArchivePath, "C:\\PACKAGE.V02");
}

TEST(LocateSelf, OverlongVolumePathIsRefusedNotTruncated) {
    LoaderContext ctx = ClearedContext();
    std::string dir = "C:\\" + std::string(250, 'D');
    CopyString(ctx.szSourceDir, kPathCapacity, dir.c_str());
    CopyString(ctx.szEntryName, kPathCapacity, "PACKAGE.V02");
    EXPECT_EQ(BuildVolumePath(&ctx), 0);
    EXPECT_STREQ(ctx.szArchivePath, "");
}

}  // namespace
