// A signed volume 1: the certificate table that signing appends after the
// install set, written byte by byte. A sound table at the end moves the end
// of the volume to the table's start; every other file is read exactly as
// one that is not a PE program at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "installset/installset.h"
#include "tests/support/test_support.h"

using namespace platform;

using namespace testing_support;

namespace {

const char kProgram[] = "C:\\DOWNLOAD\\PACKAGE.EXE";

// What a run of the reader over a package came to.
struct Outcome {
    int16_t status;
    int16_t error;
    int32_t trailerPos;
    std::map<std::string, std::string> files;  // extracted, by name

    bool operator==(const Outcome& o) const {
        return status == o.status && error == o.error && trailerPos == o.trailerPos && files == o.files;
    }
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "status " << o.status << ", errno " << o.error << ", trailer at " << o.trailerPos << ", "
        << o.files.size() << " files";
}

// The loader's sequence over PACKAGE.EXE (and PACKAGE.V02 when given).
Outcome RunReader(const std::string& volume1, const std::string& volume2 = "") {
    DriveSandbox drives;
    mkdir(drives.C("DOWNLOAD").c_str(), 0755);
    mkdir(drives.T("WORK").c_str(), 0700);
    WriteFile(drives.C("DOWNLOAD/PACKAGE.EXE"), volume1);
    if (!volume2.empty()) WriteFile(drives.C("DOWNLOAD/PACKAGE.V02"), volume2);
    LoaderContext ctx = ClearedContext();
    ctx.hArchive = -1;
    LocateProgramFile(&ctx, kProgram);
    CopyString(ctx.szWorkDir, kPathCapacity, "T:\\WORK");
    errno = 0;
    if (OpenVolume(&ctx) && ReadRequiredSize(&ctx)) {
        for (int steps = 0; steps < 100 && ExtractStep(&ctx); ++steps) {
        }
    }
    Outcome outcome{ctx.nStatus, ctx.nErrno, ctx.lTrailerPos, {}};
    for (const std::string& name : ListDirectory(drives.T("WORK")))
        outcome.files[name] = ReadFile(drives.T("WORK/" + name));
    if (ctx.hArchive >= 0) FileClose(ctx.hArchive);
    KeepExtractedFiles(&ctx);
    ForgetVolumes(&ctx);
    return outcome;
}

// FindCertificateTable over a file's bytes: the table's start and size.
std::pair<int32_t, int32_t> TableOf(const std::string& bytes) {
    DriveSandbox drives;
    WriteFile(drives.C("FILE.EXE"), bytes);
    FileHandle h = FileOpenRead("C:\\FILE.EXE");
    EXPECT_GE(h, 0);
    int32_t size = -1;
    int32_t start = FindCertificateTable(h, &size);
    FileClose(h);
    return {start, size};
}

// The same bytes as no PE program: what the reader made of them before
// signed volumes were known.
std::string AsNoProgram(std::string bytes) {
    bytes[0] = 'X';
    return bytes;
}

const std::string kSetup = "setup";
const std::string kData = Filler(3000, 3);

std::string SetEntries() { return FileEntry("SETUP.EXE", kSetup, 1) + FileEntry("DATA.BIN", kData, 2); }

// An unsigned package: a PE program with the set, `tail` bytes after the
// trailer.
std::string Package(bool pe32Plus = true, size_t tail = 0) {
    return Volume1(PeProgram(pe32Plus, Filler(2000, 5)), 100, SetEntries(), tail);
}

// The same with `after` bytes after the trailer and a length that is a
// multiple of 8: a signing tool appends its table right there.
std::string AlignedPackage(size_t after) {
    for (size_t extra = 0;; ++extra) {
        std::string bytes = Volume1(PeProgram(true, Filler(2000 + extra, 5)), 100, SetEntries(), after);
        if (bytes.size() % 8 == 0) return bytes;
    }
}

// A table of one entry of more than 2064 bytes, as a chain of three
// certificates gives.
const std::string kTable = CertificateEntry(Filler(2990, 4));

// `volume` signed: `pad` zero bytes (by default up to a multiple of 8),
// then `table`, which the security directory names at `offset` (default:
// where it starts) with `size` (default: its size).
std::string Signed(const std::string& volume, const std::string& table, int64_t pad = -1, bool pe32Plus = true,
                   int64_t offset = -1, int64_t size = -1) {
    size_t zeros = pad >= 0 ? static_cast<size_t>(pad) : (8 - volume.size() % 8) % 8;
    std::string bytes = volume + std::string(zeros, '\0');
    Put32(&bytes, PeSecurityEntry(pe32Plus), static_cast<uint32_t>(offset >= 0 ? offset : int64_t(bytes.size())));
    Put32(&bytes, PeSecurityEntry(pe32Plus) + 4, static_cast<uint32_t>(size >= 0 ? size : int64_t(table.size())));
    return bytes + table;
}

std::map<std::string, std::string> WholeSet() { return {{"SETUP.EXE", kSetup}, {"DATA.BIN", kData}}; }

// ------------------------------------------------ tables that are honoured

TEST(SignedVolume, TableAtTheEndEndsTheVolume) {
    const std::string base = Package();
    ASSERT_EQ(base.size() % 8, 3u) << "so that signing pads it";
    struct {
        const char* what;
        std::string bytes;
        size_t tableStart;
    } cases[] = {
        {"PE32+, padded to eight bytes", Signed(base, kTable, 5), base.size() + 5},
        {"PE32", Signed(Package(false), kTable, 5, false), base.size() + 5},
        {"two entries", Signed(base, CertificateEntry("x") + kTable, 5), base.size() + 5},
        {"last entry unpadded", Signed(base, kTable + CertificateEntry("abc").substr(0, 11), 5),
         base.size() + 5},
        {"trailer 2064 bytes before the table", Signed(AlignedPackage(2053), kTable),
         AlignedPackage(2053).size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [start, size] = TableOf(c.bytes);
        EXPECT_EQ(start, static_cast<int32_t>(c.tableStart));
        EXPECT_EQ(size, static_cast<int32_t>(c.bytes.size() - c.tableStart));
        Outcome o = RunReader(c.bytes);
        EXPECT_EQ(o.status, LS_OK);
        EXPECT_EQ(o.files, WholeSet());
        ASSERT_EQ(RunReader(AsNoProgram(c.bytes)).status, LS_ERR_READ) << "the end of the file is too far";
    }
}

TEST(SignedVolume, TrailerMustLieWhollyInTheWindowBeforeTheTable) {
    // A signature with three bytes of its offset, ending on an eight-byte
    // boundary.
    std::string cutOffset;
    for (size_t extra = 0; cutOffset.empty() || cutOffset.size() % 8 != 0; ++extra)
        cutOffset = PeProgram(true, Filler(3000 + extra)) + Le32(0) + SetEntries() + "KRVSIG" +
                    std::string(1, '\0') + Le32(1028).substr(0, 3);
    struct {
        const char* what;
        std::string bytes;
        LoaderStatus status;
        int32_t trailerPos;  // 0: no signature taken
    } cases[] = {
        // 2065 bytes before the table: found at the end of the file before.
        {"trailer 2065 bytes before the table", Signed(AlignedPackage(2054), kTable), LS_ERR_READ, 0},
        // The last byte of the first-entry offset would come from the table.
        {"offset cut by the table", Signed(cutOffset, kTable, 0), LS_ERR_READ,
         static_cast<int32_t>(cutOffset.size() - 10)},
        // A signature inside the table is never the trailer.
        {"signature only in the table",
         Signed(PeProgram(true, Filler(3000)),
                CertificateEntry(Filler(2990) + "KRVSIG" + std::string(1, '\0') + Le32(1028))),
         LS_ERR_READ, 0},
        {"table starting before 2064", Signed(PeProgram(true), kTable), LS_ERR_SEEK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GT(TableOf(c.bytes).first, 0);
        Outcome o = RunReader(c.bytes);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.trailerPos, c.trailerPos);
        EXPECT_TRUE(o.files.empty());
    }
}

// ---------------------------------------- everything else: as it always was

struct AsBeforeCase {
    const char* what;
    std::string bytes;
};

std::vector<AsBeforeCase> AsBeforeCases() {
    const std::string base = Package();
    const size_t t = base.size() + 5;  // where the table starts, 8-aligned
    const size_t s = kTable.size();
    auto damaged = [&](size_t at, uint32_t value) {
        std::string bytes = Signed(base, kTable, 5);
        Put32(&bytes, at, value);
        return bytes;
    };
    auto withDirectoryCount = [&](uint32_t count) { return damaged(PeDirectoryCount(), count); };
    std::string revision3 = Signed(base, CertificateEntry(Filler(2990, 4), 0x0300), 5);
    std::string type0 = Signed(base, CertificateEntry(Filler(2990, 4), 0x0200, 0), 5);
    std::string type5 = Signed(base, CertificateEntry(Filler(2990, 4), 0x0200, 5), 5);
    std::string nineEntries;
    for (int i = 0; i < 9; ++i) nineEntries += CertificateEntry(Filler(400, 4));
    std::string smallTable = CertificateEntry(Filler(100, 4));
    // An entry header where the optional header's last directories lie,
    // spanning the rest of the file.
    std::string inHeaders = Signed(base, kTable, 5, true, 320, int64_t(t + s - 320));
    inHeaders.replace(320, 8, Le32(static_cast<uint32_t>(t + s - 320)) + Le16(0x0200) + Le16(2));
    std::string noPeSignature = Signed(base, kTable, 5);
    noPeSignature[65] = 'X';
    std::string badMagic = Signed(base, kTable, 5);
    badMagic.replace(88, 2, Le16(0x0107));
    std::string shortOptionalHeader = Signed(base, kTable, 5);
    shortOptionalHeader.replace(64 + 20, 2, Le16(140));  // ends before the security entry
    return {
        {"unsigned PE32+ package", base},
        {"unsigned PE32 package", Package(false)},
        {"unsigned package, 2053 bytes after the trailer", Package(true, 2053)},
        {"table ends before the end of the file", Signed(base, kTable, 5, true, -1, int64_t(s) - 8)},
        {"table runs past the end of the file", Signed(base, kTable, 5, true, -1, int64_t(s) + 8)},
        {"bytes appended after the table", Signed(base, kTable, 5) + std::string(8, '\0')},
        {"table not on an eight-byte boundary", Signed(base, kTable, 0)},
        {"table inside the headers", Signed(base, kTable, 5, true, 64, int64_t(t + s - 64))},
        {"table overlapping the optional header", inHeaders},
        {"directory names no offset", Signed(base, kTable, 5, true, 0)},
        {"entry longer than the table", damaged(t, static_cast<uint32_t>(s + 8))},
        {"entry shorter than its header", damaged(t, 4)},
        {"entry that leaves the table unfilled", damaged(t, static_cast<uint32_t>(s - 16))},
        {"revision 3", revision3},
        {"certificate type 0", type0},
        {"certificate type 5", type5},
        {"nine entries", Signed(base, nineEntries, 5)},
        {"four data directories", withDirectoryCount(4)},
        {"no PE signature", noPeSignature},
        {"unknown optional header magic", badMagic},
        {"optional header too short for the entry", shortOptionalHeader},
        {"PE header past the end of the file", damaged(0x3C, 0x7FFFFFF0)},
        {"PE header offset of 2^32 - 1", damaged(0x3C, 0xFFFFFFFF)},
        // A damaged table of fewer than 2064 bytes: the set is found as before.
        {"small table, misaligned", Signed(base, smallTable, 4, true, int64_t(t - 1))},
        {"small table, wrong size", Signed(base, smallTable, 5, true, -1, 8)},
    };
}

TEST(SignedVolume, AnyOtherFileIsReadExactlyAsBefore) {
    for (const AsBeforeCase& c : AsBeforeCases()) {
        SCOPED_TRACE(c.what);
        auto [start, size] = TableOf(c.bytes);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(RunReader(c.bytes), RunReader(AsNoProgram(c.bytes)));
    }
    // The whole set where the end of the file leaves the trailer in reach.
    EXPECT_EQ(RunReader(Package()).files, WholeSet());
    EXPECT_EQ(RunReader(AsBeforeCases().back().bytes).files, WholeSet());
}

// The DOS and PE headers, read once for every reader of them: where the
// signature stands, and whether the certificate directory can be looked
// for behind it.
TEST(PeHeader, TheSignatureStandsWhereTheDosHeaderPoints) {
    const std::string signature("PE\0\0", 4);
    auto dosHeader = [](uint32_t peAt) {
        std::string header(64, '\0');
        header[0] = 'M';
        header[1] = 'Z';
        Put32(&header, 0x3C, peAt);
        return header;
    };
    const struct {
        const char* what;
        std::string bytes;
        int64_t peHeader;  // 0: no PE program
        bool directory;    // ReadCertificateDirectory finds one
    } cases[] = {
        {"a PE32+ program", PeProgram(true), 64, true},
        {"a PE32 program", PeProgram(false), 64, true},
        {"the signature alone, no COFF header after it", dosHeader(64) + signature, 64, false},
        {"the signature further on", dosHeader(200) + Filler(136) + signature + std::string(100, '\0'), 200, false},
        {"no MZ", AsNoProgram(PeProgram()), 0, false},
        {"a DOS header cut short", dosHeader(64).substr(0, 63), 0, false},
        {"the signature past the end", dosHeader(1000) + Filler(100), 0, false},
        {"the signature cut short by the end", dosHeader(64) + "PE", 0, false},
        {"another signature", dosHeader(64) + std::string("PE\0X", 4), 0, false},
        {"a field past 2 GiB", dosHeader(0x80000040u) + signature, 0, false},
        {"a field of 2^32 - 1", dosHeader(0xFFFFFFFFu) + signature, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriveSandbox drives;
        WriteFile(drives.C("FILE.EXE"), c.bytes);
        FileHandle h = FileOpenRead("C:\\FILE.EXE");
        ASSERT_GE(h, 0);
        int64_t peHeader = -1;
        EXPECT_EQ(FindPeHeader(h, &peHeader), c.peHeader != 0 ? 1 : 0);
        EXPECT_EQ(peHeader, c.peHeader);
        CertificateDirectory directory;
        EXPECT_EQ(ReadCertificateDirectory(h, static_cast<int32_t>(c.bytes.size()), &directory), c.directory ? 1 : 0);
        FileClose(h);
    }
}

TEST(SignedVolume, LaterVolumesEndAtTheEndOfTheFile) {
    // Volume 2 is a PE program with a sound table at its end: ignored.
    std::string volume1 = Volume1(PeProgram(true, Filler(2000, 5)), 100,
                                  FileEntry("SETUP.EXE", kSetup, 1) + LinkEntry("PACKAGE.V02"));
    std::string pe = PeProgram(true, Filler(3000, 6));
    std::string entries = FileEntry("DATA.BIN", kData, 2);
    std::string volume2 = pe + entries + Trailer(static_cast<int32_t>(pe.size()));
    size_t pad = (8 - volume2.size() % 8) % 8;
    std::string signed2 = Signed(volume2, kTable, pad);
    ASSERT_GT(TableOf(signed2).first, 0) << "a table the rule would honour in volume 1";
    Outcome o = RunReader(volume1, signed2);
    EXPECT_EQ(o.status, LS_ERR_READ) << "the trailer is not in the last 2064 bytes";
    EXPECT_EQ(o.files, (std::map<std::string, std::string>{{"SETUP.EXE", kSetup}}));
    EXPECT_EQ(RunReader(volume1, volume2).files, WholeSet());
}

}  // namespace
