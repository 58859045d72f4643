// Signed Windows packages: instset create writes a package, osslsigncode
// signs it with a chain of three certificates made for the test, and
// osslsigncode and instset read it back. Damaged tables and unsigned
// packages are read as they always were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Runs instset and osslsigncode as separate processes and judges them by exit code, output text
// and the bytes they leave on disk. The fixture shares one certificate chain across the suite,
// while inputs, packages and extraction directories live in a temporary directory of the single
// test. Create writes the inputs and the package, Sign turns the package into a second file, and
// instset then reads that file back. The tests also read the security entry straight from the PE
// header, to know where the certificate table lies without asking instset.
const int32_t kTime = 820454400;  // 1996-01-01 00:00:00 UTC

// The full path of a program on PATH; empty when there is none.
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With PATH unset the stream is empty, the loop never runs and the result is the empty string.
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH stands for the current directory: ":/usr/bin" tries ./name first.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

// Reads a little-endian 32-bit field: the bytes 10 08 00 00 give 0x0810, 2064. Going through
// unsigned char keeps a byte of 0x80 or more from being sign-extended over the higher bits. The
// caller must see to it that four bytes exist at `at`.
uint32_t Field32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

class SignedPackage : public ::testing::Test {
protected:
    // One chain for the suite: 3072-bit keys take a few seconds to make.
    static void SetUpTestSuite() {
        chain_ = new TempDir;
        RunResult r = RunProgram({OnPath("bash"), SIGNING_CHAIN_SCRIPT, chain_->path()});
        // A failing script is only recorded here; SetUp asserts on it, so the script's own error
        // text appears with the test that needed the chain.
        chainMade_ = r.exitCode == 0;
        chainError_ = r.err;
    }
    static void TearDownTestSuite() {
        delete chain_;
        chain_ = nullptr;
    }
    void SetUp() override {
        osslsigncode_ = OnPath("osslsigncode");
        // A fatal failure in SetUp keeps the test body from running, so the tests may use
        // osslsigncode_ and the chain without checking again.
        ASSERT_FALSE(osslsigncode_.empty()) << "osslsigncode is missing (scripts/setup installs it)";
        ASSERT_TRUE(chainMade_) << chainError_;
        in_ = dir_ / "in";
        mkdir(in_.c_str(), 0755);
    }

    // Writes the inputs and creates PACKAGE.EXE from them; returns its path.
    std::string Create(const std::string& stub, const std::vector<std::pair<std::string, std::string>>& files,
                       const std::vector<std::string>& options = {}) {
        WriteFile(in_ + "/stub.exe", stub);
        std::vector<std::string> argv{InstsetPath(), "create", "-o", dir_ / "PACKAGE.EXE", "--stub",
                                      in_ + "/stub.exe", "--mtime", std::to_string(kTime)};
        // Options go in ahead of the input files, which end the command line.
        argv.insert(argv.end(), options.begin(), options.end());
        for (const auto& [name, data] : files) {
            WriteFile(in_ + "/" + name, data);
            argv.push_back(in_ + "/" + name);
        }
        lastCreate_ = RunProgram(argv);
        // Not ASSERT_EQ, which returns without a value and so cannot stand in a function that
        // returns a string. A test goes on after a failed create.
        EXPECT_EQ(lastCreate_.exitCode, 0) << lastCreate_.err;
        return dir_ / "PACKAGE.EXE";
    }

    // Signs `in` into `out` as a publisher does: leaf and intermediate.
    void Sign(const std::string& in, const std::string& out) {
        // Loops sign into the same SIGNED.EXE again, so the file of the round before must go
        // first.
        unlink(out.c_str());
        RunResult r = RunProgram({osslsigncode_, "sign", "-certs", chain_->path() + "/leaf.pem", "-ac",
                                  chain_->path() + "/intermediate.pem", "-key", chain_->path() + "/leaf.key",
                                  "-n", "Loader test", "-h", "sha256", "-in", in, "-out", out});
        // Ends this helper alone: after a failure here the calling test still runs on.
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    // The signature is made with the leaf and the intermediate; the root is supplied here as the
    // trusted end of the chain.
    RunResult VerifySignature(const std::string& file) {
        return RunProgram({osslsigncode_, "verify", "-CAfile", chain_->path() + "/root.pem", "-in", file});
    }

    // Every file comes back bit for bit.
    void ExpectExtracted(const std::string& set, const std::vector<std::pair<std::string, std::string>>& files) {
        // The counter gives each call a new directory, so the file count below cannot include
        // leftovers of an earlier extraction.
        std::string into = dir_ / ("extracted" + std::to_string(++extractions_));
        ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
        RunResult r = RunProgram({InstsetPath(), "extract", set, "-C", into});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ListDirectory(into).size(), files.size());
        for (const auto& [name, data] : files) {
            // Compared inside EXPECT_TRUE, so that a mismatch prints the name and not 40000 bytes
            // of data.
            EXPECT_TRUE(ReadFile(into + "/" + name) == data) << name << " differs";
            EXPECT_EQ(ModificationTime(into + "/" + name), kTime) << name;
        }
    }

    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite, and shared by the
    // tests in between, which must not change its files.
    static TempDir* chain_;
    static bool chainMade_;
    static std::string chainError_;
    TempDir dir_;
    std::string in_;
    std::string osslsigncode_;
    // Kept after Create returns, for tests that look for a warning in the error output of a
    // successful create.
    RunResult lastCreate_;
    int extractions_ = 0;
};

TempDir* SignedPackage::chain_ = nullptr;
bool SignedPackage::chainMade_ = false;
std::string SignedPackage::chainError_;

// 700 + 40000 + 9 bytes make the 40709 that the summary line of verify is checked for.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"SETUP.EXE", Filler(700, 1)}, {"DATA.BIN", Filler(40000, 2)}, {"README.TXT", "read me\r\n"}};

// ----------------------------------------------------- a signed package

TEST_F(SignedPackage, IsFoundListedAndExtracted) {
    // The data directories lie at different offsets in the two header formats, so both must be
    // tried to prove that the security entry is found.
    for (bool pe32Plus : {true, false}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        std::string package = Create(PeProgram(pe32Plus, Filler(5003, 9)), kFiles, {"--force"});
        std::string unsignedBytes = ReadFile(package);
        // Signing fills a file up to a multiple of 8 before it appends the table. The check of
        // tableStart against this size below holds only when there is nothing to fill.
        ASSERT_EQ(unsignedBytes.size() % 8, 0u) << "written so that signing adds no padding";
        RunResult listBefore = RunProgram({InstsetPath(), "list", package});
        ASSERT_EQ(listBefore.exitCode, 0) << listBefore.err;

        std::string signedPath = dir_ / "SIGNED.EXE";
        Sign(package, signedPath);
        std::string signedBytes = ReadFile(signedPath);
        // This entry holds a plain file offset, not a virtual address as other directories do, and
        // its size in the next four bytes. It can therefore be compared with file lengths
        // directly.
        uint32_t tableStart = Field32(signedBytes, PeSecurityEntry(pe32Plus));
        uint32_t tableSize = Field32(signedBytes, PeSecurityEntry(pe32Plus) + 4);
        EXPECT_EQ(tableStart, unsignedBytes.size()) << "the table follows the set directly";
        EXPECT_EQ(tableStart + tableSize, signedBytes.size());
        // With a smaller table the trailer could still lie within the last 2064 bytes, and a
        // reader that ignores the security entry might pass this test.
        EXPECT_GT(tableSize, 2064u) << "the chain takes the trailer out of the last 2064 bytes";

        RunResult check = VerifySignature(signedPath);
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

        const std::string note = "volume 1 is signed: a certificate table of " + std::to_string(tableSize) +
                                 " bytes at offset " + std::to_string(tableStart) +
                                 " follows the install set\n";
        RunResult verify = RunProgram({InstsetPath(), "verify", signedPath});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        EXPECT_NE(verify.out.find(": sound: 3 files, 40709 bytes, 1 volume,"), std::string::npos) << verify.out;
        EXPECT_NE(verify.out.find(signedPath + ": " + note), std::string::npos) << verify.out;
        RunResult list = RunProgram({InstsetPath(), "list", signedPath});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        // Exact equality: signing may add the note at the end of the listing but change nothing
        // else in it. Verify, checked above, puts the path in front of the same note.
        EXPECT_EQ(list.out, listBefore.out + note);
        ExpectExtracted(signedPath, kFiles);
    }
}

TEST_F(SignedPackage, OnlyVolumeOneIsSigned) {
    std::string package = Create(PeProgram(true, Filler(3000, 9)), kFiles, {"--volume-size", "16k"});
    // Secures the premise: if the set fitted into one file, the test would say nothing about
    // unsigned later volumes.
    ASSERT_TRUE(FileExists(dir_ / "PACKAGE.V02"));
    std::string signedPath = dir_ / "SIGNED.EXE";
    Sign(package, signedPath);
    // Volume 1 links to PACKAGE.V02 by that name, beside it.
    EXPECT_EQ(VerifySignature(signedPath).exitCode, 0);
    RunResult verify = RunProgram({InstsetPath(), "verify", signedPath});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_NE(verify.out.find("volume 1 is signed"), std::string::npos) << verify.out;
    ExpectExtracted(signedPath, kFiles);
}

// -------------------------------------- unsigned and damaged: as before

TEST_F(SignedPackage, UnsignedAndDamagedPackagesAreReadAsBefore) {
    std::string package = Create(PeProgram(true, Filler(5003, 9)), kFiles);
    std::string signedPath = dir_ / "SIGNED.EXE";
    Sign(package, signedPath);
    const std::string good = ReadFile(signedPath);
    const size_t entry = PeSecurityEntry(true);
    const uint32_t start = Field32(good, entry);
    const uint32_t size = Field32(good, entry + 4);
    // Each call patches one 32-bit field in a fresh copy of the signed file, so that a case has
    // one defect. With size + 8 the table would end 8 bytes past the end of the file, with size -
    // 8 it would stop 8 bytes short of it.
    auto with = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        Put32(&bytes, at, value);
        return bytes;
    };
    // A table that does not check out is ignored and the plain end of the file is searched, which
    // here holds certificate bytes. The string must outlive the cases, as they keep pointers into
    // it.
    const std::string before = "not an install set: nothing marks the end of one in its last 2064 bytes";
    // The field at start + 4 holds the revision in its low half and the certificate type in its
    // high half, so 0x00020300 changes the revision to 0x0300 and leaves type 2. The security
    // entry has index 4, so a directory count of 4, indexes 0 to 3, leaves it out. Bytes appended
    // after signing leave start + size 8 short of the new length.
    struct {
        const char* what;
        std::string bytes;
        const char* expected;  // in the output of verify; exit 1 unless it is "sound"
    } cases[] = {
        {"unsigned package", ReadFile(package), "sound"},
        {"table size 8 bytes larger", with(entry + 4, size + 8), before.c_str()},
        {"table size 8 bytes smaller", with(entry + 4, size - 8), before.c_str()},
        {"table offset 8 bytes later", with(entry, start + 8), before.c_str()},
        {"table offset 4 bytes earlier", with(entry, start - 4), before.c_str()},
        {"no table offset", with(entry, 0), before.c_str()},
        {"certificate revision 3", with(start + 4, 0x00020300), before.c_str()},
        {"entry longer than the table", with(start, size + 8), before.c_str()},
        {"bytes appended after signing", good + std::string(8, '\0'), before.c_str()},
        {"four data directories", with(PeDirectoryCount(true), 4), before.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir_ / "CASE.EXE";
        WriteFile(path, c.bytes);
        RunResult r = RunProgram({InstsetPath(), "verify", path});
        bool sound = std::string(c.expected) == "sound";
        EXPECT_EQ(r.exitCode, sound ? 0 : 1) << r.out << r.err;
        // The summary of a sound set is looked for on standard output, a refusal on standard
        // error.
        EXPECT_NE((sound ? r.out : r.err).find(c.expected), std::string::npos) << r.out << r.err;
        // Holds for the unsigned package and the damaged ones alike: none may be reported as
        // signed.
        EXPECT_EQ(r.out.find("signed"), std::string::npos) << r.out;
    }
}

TEST_F(SignedPackage, ProblemsOfASignedSetNameTheTable) {
    std::string package = Create(PeProgram(true, Filler(5003, 9)), kFiles);
    std::string signedPath = dir_ / "SIGNED.EXE";
    Sign(package, signedPath);
    std::string bytes = ReadFile(signedPath);
    const uint32_t start = Field32(bytes, PeSecurityEntry(true));
    const uint32_t size = Field32(bytes, PeSecurityEntry(true) + 4);
    // Searching backwards from the table's start skips the certificate bytes behind it. The length
    // 7 is given because the mark ends in a NUL, which a plain C string would lose.
    size_t trailer = bytes.rfind(std::string("KRVSIG\0", 7), start);
    ASSERT_NE(trailer, std::string::npos);
    bytes[trailer] = 'k';
    WriteFile(signedPath, bytes);
    RunResult r = RunProgram({InstsetPath(), "verify", signedPath});
    EXPECT_EQ(r.exitCode, 1);
    // Here the table itself is intact, so the message names it and the offset where the searched
    // window begins: for a table at 48000 that would be 45936.
    EXPECT_EQ(r.err, "instset verify: " + signedPath + ": offset " + std::to_string(start - 2064) +
                         ": not an install set: nothing marks the end of one in the 2064 bytes before the "
                         "certificate "
                         "table at offset " +
                         std::to_string(start) + " (" + std::to_string(size) +
                         " bytes, the file's signature)\n");
}

// ------------------------------------------------------------- create

TEST_F(SignedPackage, CreateRefusesASignedStub) {
    WriteFile(dir_ / "PLAIN.EXE", PeProgram(true, Filler(3000, 9)));
    Sign(dir_ / "PLAIN.EXE", dir_ / "SIGNEDSTUB.EXE");
    // Besides the package this leaves SETUP.EXE in the input directory, which the create calls
    // below take as their input.
    std::string package = Create(PeProgram(true, Filler(3000, 9)), kFiles);
    Sign(package, dir_ / "SIGNED.EXE");
    for (const char* stub : {"SIGNEDSTUB.EXE", "SIGNED.EXE"}) {
        SCOPED_TRACE(stub);
        std::string out = dir_ / "NEW.EXE";
        RunResult r = RunProgram({InstsetPath(), "create", "-o", out, "--stub", dir_ / stub, in_ + "/SETUP.EXE"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(dir_ / stub + ": the stub program is signed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the signature would not cover the install set"), std::string::npos) << r.err;
        EXPECT_FALSE(FileExists(out));
        // The five entries are PLAIN.EXE, SIGNEDSTUB.EXE, PACKAGE.EXE, SIGNED.EXE and the input
        // directory.
        EXPECT_EQ(ListDirectory(dir_.path()).size(), 5u) << "no temporary left";
    }
}

TEST_F(SignedPackage, CreatePadsToEightBytesUnlessTheTrailerCannotMove) {
    // The last file ends in a copy of the signature: 2047 to 2053 bytes must
    // follow the trailer, seven lengths. For one length in eight none of
    // them is a multiple of 8.
    int warned = 0;
    // Eight successive file lengths bring the end of the trailer to each remainder modulo 8 once.
    // At remainder 2, adding 2047 to 2053 gives remainders 1 to 7 and never 0, so no allowed
    // length is a multiple of 8.
    for (size_t extra = 0; extra < 8; ++extra) {
        SCOPED_TRACE(extra);
        std::vector<std::pair<std::string, std::string>> files = {
            {"SETUP.EXE", Filler(900 + extra, 1) + std::string("KRVSIG\0", 7)}};
        std::string package = Create(PeProgram(true, Filler(3000, 9)), files, {"--force"});
        size_t length = ReadFile(package).size();
        bool warning = lastCreate_.err.find("not a multiple of 8") != std::string::npos;
        EXPECT_EQ(warning, length % 8 != 0) << lastCreate_.err;
        warned += warning ? 1 : 0;
        RunResult verify = RunProgram({InstsetPath(), "verify", package});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        // Signing would have to fill such a package up first, and the size check below would not
        // hold. It has already been verified unsigned.
        if (warning) continue;
        std::string signedPath = dir_ / "SIGNED.EXE";
        Sign(package, signedPath);
        // The file grew by exactly the table, so no filler lies between the set and its signature.
        EXPECT_EQ(ReadFile(signedPath).size() - length, Field32(ReadFile(signedPath), PeSecurityEntry(true) + 4));
        RunResult signedVerify = RunProgram({InstsetPath(), "verify", signedPath});
        EXPECT_EQ(signedVerify.exitCode, 0) << signedVerify.err;
        ExpectExtracted(signedPath, files);
    }
    EXPECT_EQ(warned, 1);
}

TEST_F(SignedPackage, StubsThatAreNoPeProgramKeepTheirLength) {
    // A POSIX program, or any other file: no padding for a signature.
    std::string package = Create(Filler(3002, 9), {{"SETUP.EXE", Filler(500, 1)}});
    // Stub, manifest (count, one record with its hash, footer), required
    // size, the entry, trailer and the manifest's mark after it.
    const size_t manifest = 4 + (13 + 9 + 32) + 16;
    // The sum is 3619, which leaves 3 when divided by 8: a package padded for signing would be
    // longer.
    EXPECT_EQ(ReadFile(package).size(), 3002u + manifest + 4 + 20 + 500 + 11 + 8);
}

}  // namespace
