// Sets with compressed files, made by instset create --compress from real
// files and run by the shipped loader as a user runs it: the files come out
// as they went in, hashed as extracted. Hostile streams (a bomb whose
// recorded size is small, a stream cut short, a corrupt one, one longer or
// shorter than its extracted size, bytes after its end) are a damaged
// package: the report, everything removed, the setup program never
// started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ListDirectory;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Le32(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
                       static_cast<char>(v >> 24 & 0xFF)};
}
uint32_t Le32At(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A zlib stream of data, as instset create makes one.
std::string Deflated(const std::string& data) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string out(length, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), 9),
              Z_OK);
    out.resize(length);
    return out;
}

// The same with a preset dictionary.
std::string DeflatedWith(const std::string& data, const std::string& dictionary) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())),
              Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Text that deflate shrinks, and bytes that it does not.
std::string Text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of the product's read-me\n";
    return text;
}
std::string Noise(size_t count) {
    std::string bytes(count, '\0');
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

class Compressed : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"c", "c/PKG", "c/src", "t", "windows"}) mkdir((root_ / d).c_str(), 0700);
    }

    std::string C(const std::string& rest) const { return root_ / "c/" + rest; }
    std::string Marker() const { return root_ / "setup-ran"; }

    // The setup program: copies the work directory's files into the marker
    // directory, so the test sees what was extracted.
    void WriteSetup() {
        WriteFile(C("src/SETUP.SH"), "#!/bin/sh\ncp -r '" + root_ / "t/QBINST0" + "' '" + Marker() + "'\n");
        chmod(C("src/SETUP.SH").c_str(), 0755);
    }

    RunResult Create(std::vector<std::string> args) {
        std::vector<std::string> argv = {testing_support::InstsetPath(), "create", "-o", C("PKG/PACKAGE.EXE"),
                                         "--stub", LOADER_PROGRAM, "--force", "--mtime", "1000000000"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    }

    RunResult RunLoader() {
        return RunProgram({"/usr/bin/env", "-u", "TEMP", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                           "LOADER_DRIVES=C=" + root_ / "c" + ";T=" + root_ / "t",
                           "LOADER_WINDIR=" + root_ / "windows", C("PKG/PACKAGE.EXE")});
    }

    TempDir root_;
};

TEST_F(Compressed, ExtractsWhatWentInAndStoresOnlyWhatShrinks) {
    WriteSetup();
    const std::string text = Text(40000);          // about 1.4 MB: several chunks each way
    const std::string noise = Noise(300 * 1024);   // does not shrink: stored as it is
    WriteFile(C("src/README.TXT"), text);
    WriteFile(C("src/NOISE.BIN"), noise);
    mkdir(C("src/product").c_str(), 0755);
    WriteFile(C("src/product/EMPTY.TXT"), "");
    WriteFile(C("src/product/A.TXT"), Text(10));
    RunResult made = Create({"--compress", C("src/SETUP.SH"), C("src/README.TXT"), C("src/NOISE.BIN"),
                             C("src/product")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string package = ReadFile(C("PKG/PACKAGE.EXE"));
    struct stat stub;
    ASSERT_EQ(stat(LOADER_PROGRAM, &stub), 0);
    EXPECT_LT(package.size(), static_cast<size_t>(stub.st_size) + noise.size() + 2 * 4096 + text.size() / 4);

    // list shows the extracted size, and the stored one of a compressed file.
    RunResult list = RunProgram({testing_support::InstsetPath(), "list", C("PKG/PACKAGE.EXE")});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("1\tfile\tREADME.TXT\t" + std::to_string(text.size()) + "\t2001-09-09T01:46:40Z\tcompressed "),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("1\tfile\tNOISE.BIN\t" + std::to_string(noise.size()) + "\t2001-09-09T01:46:40Z\n"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("(compressed files stored in "), std::string::npos) << list.out;
    RunResult verify = RunProgram({testing_support::InstsetPath(), "verify", C("PKG/PACKAGE.EXE")});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;

    RunResult run = RunLoader();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(Marker() + "/README.TXT"), text);
    EXPECT_EQ(ReadFile(Marker() + "/NOISE.BIN"), noise);
    EXPECT_EQ(ReadFile(Marker() + "/product/A.TXT"), Text(10));
    EXPECT_EQ(ReadFile(Marker() + "/product/EMPTY.TXT"), "");
    EXPECT_EQ(ListDirectory(root_ / "t"), std::vector<std::string>{});

    // The manifest's flags: 2, compressed files; 3 with folders too.
    const size_t trailer = package.rfind(std::string("KRVSIG\0", 7));
    ASSERT_NE(trailer, std::string::npos);
    const uint32_t first = Le32At(package, trailer + 7);
    EXPECT_EQ(package.substr(first - 4 - 16 + 6, 2), std::string("\x03\x00", 2));
    // Without --compress the same files make the set they always made.
    ASSERT_EQ(Create({C("src/SETUP.SH"), C("src/README.TXT")}).exitCode, 0);
    const std::string plain = ReadFile(C("PKG/PACKAGE.EXE"));
    const uint32_t plainFirst = Le32At(plain, plain.rfind(std::string("KRVSIG\0", 7)) + 7);
    EXPECT_EQ(plain.substr(plainFirst - 4 - 16 + 6, 2), std::string("\x00\x00", 2));
    EXPECT_NE(plain.find(text), std::string::npos);
}

// The last entry's data replaced: its header's data size, its manifest
// record's data size and extracted size, and what follows it (the trailer
// and the manifest's mark) rewritten to fit.
TEST_F(Compressed, RefusesHostileStreamsAsADamagedPackageBeforeTheSetupStarts) {
    WriteSetup();
    const std::string text = Text(3000);
    WriteFile(C("src/A.TXT"), Text(100));
    WriteFile(C("src/Z.TXT"), text);
    ASSERT_EQ(Create({"--compress", C("src/SETUP.SH"), C("src/A.TXT"), C("src/Z.TXT")}).exitCode, 0);
    const std::string made = ReadFile(C("PKG/PACKAGE.EXE"));
    const std::string name = std::string("\x05\x00Z.TXT", 7);
    const size_t record = made.find(name);       // in the manifest, before the entries
    const size_t header = made.find(name, record + 1);
    ASSERT_NE(header, std::string::npos);
    ASSERT_EQ(made[record - 1], '\x03');  // kind 3 in the record
    ASSERT_EQ(made[header - 1], '\x03');  // and in the header
    const size_t recordSize = record + name.size();
    const size_t headerSize = header + name.size();
    const size_t dataStart = headerSize + 8;
    const size_t trailer = made.rfind(std::string("KRVSIG\0", 7));
    ASSERT_EQ(dataStart + Le32At(made, headerSize), trailer);
    const std::string stream = made.substr(dataStart + 4, trailer - dataStart - 4);
    ASSERT_EQ(Le32At(made, dataStart), text.size());
    const std::string tail = made.substr(trailer);  // trailer and mark

    auto withData = [&](uint32_t recorded, const std::string& streamBytes) {
        std::string bytes = made.substr(0, dataStart) + Le32(recorded) + streamBytes + tail;
        const uint32_t size = static_cast<uint32_t>(4 + streamBytes.size());
        bytes.replace(headerSize, 4, Le32(size));
        bytes.replace(recordSize, 4, Le32(size));
        bytes.replace(recordSize + 8, 4, Le32(recorded));  // after the time stamp
        return bytes;
    };
    std::string corrupt = stream;
    for (size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 16; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    std::string badCheck = stream;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 1);  // the Adler-32 at its end
    const uint32_t n = static_cast<uint32_t>(text.size());
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        // 256 MiB of zeros in a stream of a few hundred KB, recorded as 1000 bytes.
        {"a bomb", withData(1000, Deflated(std::string(256u << 20, '\0')))},
        {"a stream cut short", withData(n, stream.substr(0, stream.size() / 2))},
        {"a stream without its last byte", withData(n, stream.substr(0, stream.size() - 1))},
        {"a corrupt stream", withData(n, corrupt)},
        {"a wrong check value", withData(n, badCheck)},
        {"a stream shorter than recorded", withData(n + 1, stream)},
        {"a stream longer than recorded", withData(n - 1, stream)},
        {"an extracted size of 0", withData(0, stream)},
        {"bytes after the stream's end", withData(n, stream + std::string(3, '\0'))},
        {"no stream at all", withData(n, std::string())},
        {"not a zlib stream", withData(n, text.substr(0, 100))},
        // The files before it are its dictionary: any other is refused.
        {"another dictionary", withData(n, DeflatedWith(text, Text(100) + "!"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(C("PKG/PACKAGE.EXE"), c.bytes);
        RunResult run = RunLoader();
        EXPECT_EQ(run.exitCode, testing_support::package_exit::kDamaged);
        EXPECT_NE(run.err.find("The installation package is damaged and should be obtained again."),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("While reading"), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(Marker()));
        EXPECT_EQ(ListDirectory(root_ / "t"), std::vector<std::string>{});
        RunResult verify = RunProgram({testing_support::InstsetPath(), "verify", C("PKG/PACKAGE.EXE")});
        EXPECT_EQ(verify.exitCode, 1);
        EXPECT_NE(verify.err.find("the compressed data of \"Z.TXT\" is damaged"), std::string::npos) << verify.err;
        // instset extract refuses it as the loader does, leaving nothing.
        const std::string into = root_ / "out";
        mkdir(into.c_str(), 0700);
        RunResult extract = RunProgram({testing_support::InstsetPath(), "extract", C("PKG/PACKAGE.EXE"), "-C", into});
        EXPECT_NE(extract.exitCode, 0);
        EXPECT_EQ(ListDirectory(into), std::vector<std::string>{});
    }
    // The data's extracted size is not the manifest's record's: the set
    // does not match its manifest.
    {
        std::string bytes = withData(n, stream);
        bytes.replace(recordSize + 8, 4, Le32(n + 1));
        WriteFile(C("PKG/PACKAGE.EXE"), bytes);
        RunResult run = RunLoader();
        EXPECT_NE(run.err.find("The installation package is damaged"), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(Marker()));
        EXPECT_EQ(ListDirectory(root_ / "t"), std::vector<std::string>{});
        RunResult verify = RunProgram({testing_support::InstsetPath(), "verify", C("PKG/PACKAGE.EXE")});
        EXPECT_EQ(verify.exitCode, 1);
        EXPECT_NE(verify.err.find("(file \"Z.TXT\" in volume 1): the compressed data's extracted size is not the "
                                  "manifest's " + std::to_string(n + 1)),
                  std::string::npos)
            << verify.err;
    }
    // The set as made, for contrast: extracted whole; its stream names the
    // files before it as its dictionary (the zlib header's FDICT), and a
    // stream without one does as well.
    EXPECT_EQ(static_cast<unsigned char>(stream[1]) & 0x20, 0x20);
    WriteFile(C("PKG/PACKAGE.EXE"), withData(n, Deflated(text)));
    EXPECT_EQ(RunLoader().err, "");
    EXPECT_EQ(ReadFile(Marker() + "/Z.TXT"), text);
    RunProgram({"/bin/rm", "-rf", Marker()});
    WriteFile(C("PKG/PACKAGE.EXE"), withData(n, stream));
    EXPECT_EQ(RunLoader().err, "");
    EXPECT_EQ(ReadFile(Marker() + "/Z.TXT"), text);
}

// A set without a manifest cannot say it has compressed files: create
// refuses --compress --no-manifest; a kind-3 header in a set whose flags
// are 0 is a volume link, as it always was (here the setup program's,
// which opens no volume), and never extracted as a file.
TEST_F(Compressed, NeedsTheManifestsFlag) {
    WriteSetup();
    WriteFile(C("src/Z.TXT"), Text(3000));
    RunResult refused = Create({"--compress", "--no-manifest", C("src/SETUP.SH"), C("src/Z.TXT")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("leave out --no-manifest"), std::string::npos) << refused.err;
    ASSERT_EQ(Create({"--compress", C("src/SETUP.SH"), C("src/Z.TXT")}).exitCode, 0);
    std::string bytes = ReadFile(C("PKG/PACKAGE.EXE"));
    const size_t trailer = bytes.rfind(std::string("KRVSIG\0", 7));
    const uint32_t first = Le32At(bytes, trailer + 7);
    bytes.replace(first - 4 - 16 + 6, 2, std::string("\x00\x00", 2));
    WriteFile(C("PKG/PACKAGE.EXE"), bytes);
    RunResult run = RunLoader();
    EXPECT_EQ(run.exitCode, testing_support::package_exit::kDamaged);
    EXPECT_NE(run.err.find("While opening " + C("PKG/SETUP.SH") + "...\nNo such file or directory"), std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExists(Marker()));
    EXPECT_EQ(ListDirectory(root_ / "t"), std::vector<std::string>{});
}

}  // namespace
