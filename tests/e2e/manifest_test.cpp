// Packages that prove their contents: sets made by instset create from the
// shipped loader, each then damaged by one byte or one swap, run as a user
// runs them. The loader must refuse each before the setup program starts,
// say that the package is damaged and name the volume, and leave nothing
// in its temporary drive; instset verify must name the entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::Filler;
using testing_support::ListDirectory;
using testing_support::Le32;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

const int64_t kStamp = 1000000000;

uint32_t Field32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Where the bytes of a volume lie, found as the reader finds them: the
// trailer is the last signature (the loader's own image holds the
// signature's bytes too), the first-entry offset follows it.
struct Layout {
    size_t trailer;     // offset of the signature
    size_t firstEntry;  // the first-entry offset
};
Layout LayoutOf(const std::string& volume) {
    size_t trailer = volume.rfind(std::string("KRVSIG\0", 7));
    EXPECT_NE(trailer, std::string::npos);
    return {trailer, Field32(volume, trailer + 7)};
}

// The offset of the first copy of `needle` in `haystack` past `from`.
size_t Find(const std::string& haystack, const std::string& needle, size_t from = 0) {
    size_t at = haystack.find(needle, from);
    EXPECT_NE(at, std::string::npos);
    return at;
}

class ManifestCheck : public ::testing::Test {
public:  // for the table of damages
    void SetUp() override {
        for (const char* d : {"c", "c/PKG", "c/OTHER", "c/src", "t", "windows"}) mkdir((root_ / d).c_str(), 0700);
    }

    std::string C(const std::string& rest) const { return root_ / "c/" + rest; }
    std::string Pkg(const std::string& name) const { return C("PKG/" + name); }
    std::string Marker() const { return root_ / "setup-ran"; }

    // The files of the set: the setup program notes that it ran; the data
    // files are 40 KiB each, so that with 64 KiB volumes the set is
    // SETUP.SH in volume 1 (beside the stub), A.BIN in V02, B.BIN in V03,
    // C.BIN in V04.
    std::string Data(const std::string& name, unsigned seed) const { return Filler(40000, seed + name[0]); }

    // Makes the package in c/<dir> with `seed` for its data files.
    void Create(const std::string& dir, unsigned seed, bool manifest = true) {
        std::vector<std::string> argv = {testing_support::InstsetPath(), "create", "-o", C(dir + "/PACKAGE.EXE"),
                                         "--stub", LOADER_PROGRAM, "--volume-size", "64k", "--force"};
        if (!manifest) argv.push_back("--no-manifest");
        const std::string setup = "#!/bin/sh\ntouch '" + Marker() + "'\n";
        std::vector<std::pair<std::string, std::string>> files = {
            {"SETUP.SH", setup}, {"A.BIN", Data("A.BIN", seed)}, {"B.BIN", Data("B.BIN", seed)},
            {"C.BIN", Data("C.BIN", seed)}};
        for (const auto& f : files) {
            std::string path = C("src/" + std::to_string(seed) + f.first);
            WriteFile(path, f.second);
            chmod(path.c_str(), 0755);
            testing_support::SetModificationTime(path, kStamp);
            argv.push_back(f.first + "=" + path);
        }
        RunResult r = RunProgram(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(ListDirectory(C(dir)), (std::vector<std::string>{"PACKAGE.EXE", "PACKAGE.V02", "PACKAGE.V03",
                                                                    "PACKAGE.V04"}));
    }

    // Runs the package as a user would, without a terminal or a display:
    // the report goes to standard error.
    RunResult RunLoader() {
        return RunProgram({"/usr/bin/env", "-u", "TEMP", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                           "LOADER_DRIVES=C=" + root_ / "c" + ";T=" + root_ / "t",
                           "LOADER_WINDIR=" + root_ / "windows", Pkg("PACKAGE.EXE")});
    }

    void Change(const std::string& name, const std::function<void(std::string&)>& change) {
        std::string bytes = ReadFile(Pkg(name));
        change(bytes);
        WriteFile(Pkg(name), bytes);
    }

    TempDir root_;
};

struct Damage {
    const char* what;
    const char* volume;  // named in the loader's report
    const char* entry;   // named by instset verify
    std::function<void(ManifestCheck*)> apply;
};

void FlipIn(ManifestCheck* t, const std::string& volume, const std::string& data, size_t at) {
    t->Change(volume, [&](std::string& bytes) { bytes[Find(bytes, data.substr(0, 64)) + at] ^= 0x01; });
}

std::vector<Damage> Damages() {
    const char* kFooterMagic = "KRVMANIF";
    return {
        {"a byte of the first file's data", "PACKAGE.EXE", "\"SETUP.SH\"",
         [](ManifestCheck* t) {
             t->Change("PACKAGE.EXE", [](std::string& bytes) {
                 bytes[Find(bytes, "touch '", LayoutOf(bytes).firstEntry)] ^= 0x20;
             });
         }},
        {"a byte of the last file's data", "PACKAGE.V04", "\"C.BIN\"",
         [](ManifestCheck* t) { FlipIn(t, "PACKAGE.V04", t->Data("C.BIN", 1), 39999); }},
        {"a byte of a file in volume 3", "PACKAGE.V03", "\"B.BIN\"",
         [](ManifestCheck* t) { FlipIn(t, "PACKAGE.V03", t->Data("B.BIN", 1), 20000); }},
        {"V02 of another package built from other files", "PACKAGE.V02", "\"A.BIN\"",
         [](ManifestCheck* t) {
             t->Create("OTHER", 7);
             WriteFile(t->Pkg("PACKAGE.V02"), ReadFile(t->C("OTHER/PACKAGE.V02")));
         }},
        {"V02 and V03 exchanged", "PACKAGE.V02", "\"B.BIN\"",
         [](ManifestCheck* t) {
             std::string v2 = ReadFile(t->Pkg("PACKAGE.V02"));
             WriteFile(t->Pkg("PACKAGE.V02"), ReadFile(t->Pkg("PACKAGE.V03")));
             WriteFile(t->Pkg("PACKAGE.V03"), v2);
         }},
        {"an entry's time stamp", "PACKAGE.V02", "\"A.BIN\"",
         [](ManifestCheck* t) {
             t->Change("PACKAGE.V02", [](std::string& bytes) { bytes[Find(bytes, "A.BIN") + 5 + 4] ^= 0x01; });
         }},
        {"an extra entry before the trailer", "PACKAGE.V04", "\"EXTRA.TXT\"",
         [](ManifestCheck* t) {
             t->Change("PACKAGE.V04", [](std::string& bytes) {
                 Layout l = LayoutOf(bytes);
                 bytes.insert(l.trailer, testing_support::FileEntry("EXTRA.TXT", "extra", 1));
             });
         }},
        {"the manifest footer's magic", "PACKAGE.EXE", "manifest",
         [kFooterMagic](ManifestCheck* t) {
             t->Change("PACKAGE.EXE", [&](std::string& bytes) {
                 size_t footer = LayoutOf(bytes).firstEntry - 4 - 16;
                 EXPECT_EQ(bytes.substr(footer + 8, 8), kFooterMagic);
                 bytes[footer + 8] ^= 0x01;
             });
         }},
        {"the mark after the trailer", "PACKAGE.EXE", "manifest",
         [kFooterMagic](ManifestCheck* t) {
             t->Change("PACKAGE.EXE", [&](std::string& bytes) {
                 size_t mark = LayoutOf(bytes).trailer + 11;
                 EXPECT_EQ(bytes.substr(mark, 8), kFooterMagic);
                 bytes[mark + 7] ^= 0x01;
             });
         }},
        {"the manifest's length past the program image", "PACKAGE.EXE", "manifest",
         [](ManifestCheck* t) {
             t->Change("PACKAGE.EXE", [](std::string& bytes) {
                 size_t footer = LayoutOf(bytes).firstEntry - 4 - 16;
                 bytes.replace(footer, 4, Le32(static_cast<uint32_t>(footer + 1)));
             });
         }},
        {"the manifest's record count", "PACKAGE.EXE", "manifest",
         [](ManifestCheck* t) {
             t->Change("PACKAGE.EXE", [](std::string& bytes) {
                 size_t footer = LayoutOf(bytes).firstEntry - 4 - 16;
                 size_t body = footer - Field32(bytes, footer);
                 bytes.replace(body, 4, Le32(0x7FFFFFFF));
             });
         }},
        {"one record too few in the count", "PACKAGE.V04", "\"C.BIN\"",
         [](ManifestCheck* t) {
             t->Change("PACKAGE.EXE", [](std::string& bytes) {
                 size_t footer = LayoutOf(bytes).firstEntry - 4 - 16;
                 size_t body = footer - Field32(bytes, footer);
                 bytes.replace(body, 4, Le32(Field32(bytes, body) - 1));
             });
         }},
    };
}

TEST_F(ManifestCheck, IntactPackageRunsItsSetup) {
    Create("PKG", 1);
    RunResult verify = RunProgram({testing_support::InstsetPath(), "verify", Pkg("PACKAGE.EXE")});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_NE(verify.out.find(": manifest: 7 entries, all match\n"), std::string::npos) << verify.out;
    RunResult run = RunLoader();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(FileExists(Marker()));
    EXPECT_TRUE(ListDirectory(root_ / "t").empty());
}

TEST_F(ManifestCheck, EveryDamageIsRefusedBeforeTheSetupStarts) {
    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.what);
        unlink(Marker().c_str());  // a case that failed leaves nothing to the next
        Create("PKG", 1);
        d.apply(this);
        RunResult run = RunLoader();
        EXPECT_EQ(run.exitCode, testing_support::package_exit::kDamaged);
        EXPECT_EQ(run.err, testing_support::TerminalBoxHead() + "While reading " + C(std::string("PKG/") + d.volume) +
                               "...\n" + testing_support::kDamagedReason + "\n");
        EXPECT_FALSE(FileExists(Marker()));
        EXPECT_TRUE(ListDirectory(root_ / "t").empty());

        RunResult verify = RunProgram({testing_support::InstsetPath(), "verify", Pkg("PACKAGE.EXE")});
        EXPECT_EQ(verify.exitCode, 1);
        EXPECT_NE(verify.err.find(d.entry), std::string::npos) << verify.err;

        // extract checks as the loader does and takes back what it wrote.
        std::string into = root_ / "into";
        mkdir(into.c_str(), 0700);
        RunResult extract = RunProgram({testing_support::InstsetPath(), "extract", Pkg("PACKAGE.EXE"), "-C", into});
        EXPECT_EQ(extract.exitCode, 1);
        EXPECT_NE(extract.err.find(testing_support::kDamagedReason), std::string::npos) << extract.err;
        EXPECT_TRUE(ListDirectory(into).empty());
        rmdir(into.c_str());
    }
}

// Without a manifest nothing tells a flipped byte: the set extracts and
// runs as it always did.
TEST_F(ManifestCheck, WithoutAManifestADamagedFileIsExtractedAsBefore) {
    Create("PKG", 1, false);
    FlipIn(this, "PACKAGE.V03", Data("B.BIN", 1), 20000);
    RunResult verify = RunProgram({testing_support::InstsetPath(), "verify", Pkg("PACKAGE.EXE")});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_EQ(verify.out.find("manifest"), std::string::npos) << verify.out;
    RunResult run = RunLoader();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(FileExists(Marker()));
}

}  // namespace
