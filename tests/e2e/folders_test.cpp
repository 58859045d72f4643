// Sets with folders, made by instset create from real trees and run by the
// shipped loader as a user runs it: the folders are made private, the files
// land in them, and the end of the run removes what the loader made and
// nothing else. Hostile sets (a name that climbs out, an empty component,
// a folder met again, a file where a folder should be) are refused before
// the setup program starts, and nothing outside the work directory is
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"c", "c/PKG", "c/src", "t", "windows", "outside"}) mkdir((root_ / d).c_str(), 0700);
        WriteFile(root_ / "outside/TOOL.EXE", "someone else's");
    }

    std::string C(const std::string& rest) const { return root_ / "c/" + rest; }
    std::string Marker() const { return root_ / "setup-ran"; }

    // A file of the source tree below c/src.
    void Source(const std::string& path, const std::string& bytes) {
        std::string full = C("src/" + path);
        for (size_t at = full.find('/', C("src").size() + 1); at != std::string::npos; at = full.find('/', at + 1))
            mkdir(full.substr(0, at).c_str(), 0755);
        WriteFile(full, bytes);
    }

    // The setup program: lists the work directory (type, mode, path) into
    // the marker, then runs `then` in it.
    void Setup(const std::string& then = "") {
        Source("SETUP.SH", "#!/bin/sh\ncd '" + root_ / "t/QBINST0" + "' && find . -printf '%y %m %p\\n' | sort > '" +
                               Marker() + "'\n" + then);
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

TEST_F(Folders, ExtractsTheTreeIntoPrivateFoldersAndRemovesWhatItMade) {
    Setup("cat product/BIN/TOOL.EXE TOP.TXT named/x/y.txt >> '" + Marker() + "'\n");
    Source("product/BIN/TOOL.EXE", "tool\n");
    Source("product/a.txt", "a\n");
    Source("product/doc/README", "readme\n");
    mkdir(C("src/product/EMPTY").c_str(), 0755);
    Source("top/TOP.TXT", "top\n");
    Source("other/x/y.txt", "y\n");
    RunResult made = Create({C("src/SETUP.SH"), C("src/product/"), ".=" + C("src/top"), "named=" + C("src/other")});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    RunResult list = RunProgram({testing_support::InstsetPath(), "list", C("PKG/PACKAGE.EXE")});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("1\tfile\tproduct\\BIN\\TOOL.EXE\t5\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("1\tfolder\tproduct\\EMPTY\t0\t"), std::string::npos) << list.out;

    RunResult run = RunLoader();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(Marker()),
              "d 700 .\n"
              "d 700 ./named\n"
              "d 700 ./named/x\n"
              "d 700 ./product\n"
              "d 700 ./product/BIN\n"
              "d 700 ./product/EMPTY\n"
              "d 700 ./product/doc\n"
              "f 644 ./TOP.TXT\n"
              "f 644 ./named/x/y.txt\n"
              "f 644 ./product/BIN/TOOL.EXE\n"
              "f 644 ./product/a.txt\n"
              "f 644 ./product/doc/README\n"
              "f 744 ./SETUP.SH\n"
              "tool\ntop\ny\n")
        << run.err;
    EXPECT_EQ(ListDirectory(root_ / "t"), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(root_ / "outside/TOOL.EXE"), "someone else's");
}

// What the setup program puts into a folder of the set stays, and so does
// that folder (it is not empty) and the work directory; every file of the
// set goes, and every folder of it that is empty then.
TEST_F(Folders, LeavesWhatTheSetupProgramMadeAndTheFoldersThatHoldIt) {
    Setup("mkdir product/BIN/NEW && echo mine > product/BIN/NEW/keep\n");
    Source("product/BIN/TOOL.EXE", "tool\n");
    Source("product/doc/README", "readme\n");
    ASSERT_EQ(Create({C("src/SETUP.SH"), C("src/product")}).exitCode, 0);
    RunLoader();
    ASSERT_TRUE(FileExists(Marker()));
    EXPECT_EQ(ListDirectory(root_ / "t/QBINST0"), std::vector<std::string>{"product"});
    EXPECT_EQ(ListDirectory(root_ / "t/QBINST0/product"), std::vector<std::string>{"BIN"});
    EXPECT_EQ(ListDirectory(root_ / "t/QBINST0/product/BIN"), std::vector<std::string>{"NEW"});
    EXPECT_EQ(ReadFile(root_ / "t/QBINST0/product/BIN/NEW/keep"), "mine\n");
}

// The name of one entry replaced, in its header and in its manifest
// record alike, by a name of the same length: the manifest matches, the
// name's rules refuse it.
TEST_F(Folders, RefusesHostileNamesBeforeTheSetupStartsAndWritesNothingOutside) {
    struct Case {
        const char* what;
        std::string from;  // a name of the set made
        std::string to;    // what it becomes
        const char* words;        // in the loader's report
        const char* verifyWords;  // in instset verify's
    };
    const std::string kDamaged = "The installation package is damaged";
    const std::vector<Case> cases = {
        {"a component ..", "XY\\AB\\TOOL.EXE", "..\\AB\\TOOL.EXE", "damaged", "not a relative path"},
        {"a component .. inside", "XY\\AB\\TOOL.EXE", "XY\\..\\TOOL.EXE", "damaged", "not a relative path"},
        {"a component .", "XY\\AB\\TOOL.EXE", "XY\\.\\\\TOOL.EXE", "damaged", "not a relative path"},
        {"an empty component", "XY\\AB\\TOOL.EXE", "XY\\\\B\\TOOL.EXE", "damaged", "not a relative path"},
        {"a leading backslash", "XY\\AB\\TOOL.EXE", "\\Y\\AB\\TOOL.EXE", "damaged", "not a relative path"},
        {"a trailing backslash", "XY\\AB\\TOOL.EXE", "XY\\AB\\TOOL.EX\\", "damaged", "not a relative path"},
        {"a drive", "XY\\AB\\TOOL.EXE", "C:\\AB\\TOOL.EXE", "damaged", "not a relative path"},
        {"a slash", "XY\\AB\\TOOL.EXE", "XY/AB\\TOOL.EXE", "damaged", "not a relative path"},
        // Orders only a hostile producer writes.
        {"a folder met again after the set left it", "XZ\\C.TXT", "XY\\C.TXT",
         "/QBINST0/XY...\nFile exists", "the folder \"XY\" of \"XY\\C.TXT\" is taken already"},
        {"a file where a folder should be", "QQ\\D.TXT", "XX\\D.TXT", "/QBINST0/XX...\nFile exists", "the folder \"XX\" of \"XX\\D.TXT\" is taken already"},
        {"a file where a folder is", "FILE1234", "FOLDER12", "/QBINST0/FOLDER12...\nFile exists", "used twice"},
        {"a file named twice", "XZ\\C.TXT", "XZ\\A.TXT", "/QBINST0/XZ/A.TXT...\nFile exists", "used twice"},
    };
    Setup();
    Source("XX", "a file\n");
    Source("XY/AB/TOOL.EXE", "tool\n");
    Source("XY/B.TXT", "b\n");
    Source("XZ/A.TXT", "a\n");
    Source("XZ/C.TXT", "c\n");
    Source("FOLDER12/E.TXT", "e\n");
    Source("FILE1234", "f\n");
    Source("QQ/D.TXT", "d\n");
    RunResult r = Create({C("src/SETUP.SH"), C("src/XX"), C("src/XY"), C("src/XZ"), C("src/FOLDER12"),
                          C("src/FILE1234"), "QQ\\D.TXT=" + C("src/QQ/D.TXT")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string made = ReadFile(C("PKG/PACKAGE.EXE"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = made;
        const std::string from = std::string(1, static_cast<char>(c.from.size())) + std::string(1, '\0') + c.from;
        const std::string to = std::string(1, static_cast<char>(c.to.size())) + std::string(1, '\0') + c.to;
        ASSERT_EQ(from.size(), to.size());
        int replaced = 0;
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
            bytes.replace(at, to.size(), to);
            ++replaced;
        }
        ASSERT_EQ(replaced, 2);  // the header and the manifest's record
        WriteFile(C("PKG/PACKAGE.EXE"), bytes);
        unlink(Marker().c_str());
        RunResult run = RunLoader();
        EXPECT_EQ(run.exitCode, testing_support::package_exit::kDamaged);
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(Marker()));
        EXPECT_EQ(ListDirectory(root_ / "t"), std::vector<std::string>{});
        EXPECT_EQ(ListDirectory(root_ / "outside"), std::vector<std::string>{"TOOL.EXE"});
        EXPECT_EQ(ReadFile(root_ / "outside/TOOL.EXE"), "someone else's");
        // verify refuses the set as the loader does, naming what is wrong.
        RunResult verify = RunProgram({testing_support::InstsetPath(), "verify", C("PKG/PACKAGE.EXE")});
        EXPECT_EQ(verify.exitCode, 1);
        EXPECT_NE(verify.err.find(c.verifyWords), std::string::npos) << verify.err;
    }
}

// instset create walks a directory reproducibly, refuses a link inside it
// with its name unless --dereference is given, and follows one given on
// the command line.
TEST_F(Folders, CreateRefusesLinksInsideAWalkedDirectoryUnlessToldToFollowThem) {
    Setup();
    Source("product/a.txt", "a\n");
    Source("elsewhere/b.txt", "b\n");
    ASSERT_EQ(symlink(C("src/elsewhere/b.txt").c_str(), C("src/product/b.txt").c_str()), 0);
    RunResult refused = Create({C("src/SETUP.SH"), C("src/product")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(C("src/product/b.txt") + ": a symbolic link inside the directory"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--dereference"), std::string::npos) << refused.err;
    EXPECT_FALSE(FileExists(C("PKG/PACKAGE.EXE")));

    RunResult followed = Create({"--dereference", C("src/SETUP.SH"), C("src/product")});
    ASSERT_EQ(followed.exitCode, 0) << followed.err;
    const std::string first = ReadFile(C("PKG/PACKAGE.EXE"));
    EXPECT_NE(first.find("product\\b.txt"), std::string::npos);
    // The same set again, byte for byte.
    ASSERT_EQ(Create({"--dereference", C("src/SETUP.SH"), C("src/product")}).exitCode, 0);
    EXPECT_EQ(ReadFile(C("PKG/PACKAGE.EXE")), first);

    // A link on the command line is followed, and stored under its name.
    ASSERT_EQ(symlink(C("src/product").c_str(), C("src/linked").c_str()), 0);
    unlink(C("src/product/b.txt").c_str());
    RunResult viaLink = Create({C("src/SETUP.SH"), C("src/linked")});
    ASSERT_EQ(viaLink.exitCode, 0) << viaLink.err;
    EXPECT_NE(ReadFile(C("PKG/PACKAGE.EXE")).find("linked\\a.txt"), std::string::npos);

    // A link that leads back up is refused, not walked without end.
    ASSERT_EQ(symlink(C("src/product").c_str(), C("src/product/loop").c_str()), 0);
    RunResult loop = Create({"--dereference", C("src/SETUP.SH"), C("src/product")});
    EXPECT_EQ(loop.exitCode, 1);
    EXPECT_NE(loop.err.find("leads back to a directory it lies in"), std::string::npos) << loop.err;
}

// A set made without folders carries no trace of them: its manifest's
// flags are 0, and no entry is of kind 2.
TEST_F(Folders, ASetOfFilesAloneHasNoFolderFlag) {
    Setup();
    Source("a.txt", "a\n");
    ASSERT_EQ(Create({C("src/SETUP.SH"), C("src/a.txt")}).exitCode, 0);
    // Version and flags of the manifest's footer, which lies 20 bytes
    // before the first entry.
    auto versionAndFlags = [](const std::string& bytes) {
        const size_t trailer = bytes.rfind(std::string("KRVSIG\0", 7));
        EXPECT_NE(trailer, std::string::npos);
        size_t first = 0;
        for (int i = 3; i >= 0; --i) first = first << 8 | static_cast<unsigned char>(bytes[trailer + 7 + static_cast<size_t>(i)]);
        return bytes.substr(first - 4 - 16 + 4, 4);
    };
    EXPECT_EQ(versionAndFlags(ReadFile(C("PKG/PACKAGE.EXE"))), std::string("\x01\x00\x00\x00", 4));
    ASSERT_EQ(Create({C("src/SETUP.SH"), "DIR\\a.txt=" + C("src/a.txt")}).exitCode, 0);
    EXPECT_EQ(versionAndFlags(ReadFile(C("PKG/PACKAGE.EXE"))), std::string("\x01\x00\x01\x00", 4));
}

}  // namespace

// Every folder the loader makes is watched for the whole run. A product
// with more folders than the process may hold descriptors for still
// extracts whole and goes again whole.
TEST_F(Folders, MoreFoldersThanDescriptorsExtractAndGo) {
    const int kFolders = 300;  // with at most 128 descriptors open
    Setup("find . -name f.txt | wc -l >> '" + Marker() + "'\n");
    for (int i = 0; i < kFolders; ++i) Source("product/d" + std::to_string(i) + "/f.txt", std::to_string(i));
    RunResult made = Create({C("src/SETUP.SH"), C("src/product")});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    RunResult run = RunProgram({"/usr/bin/prlimit", "--nofile=128:128", "/usr/bin/env", "-u", "TEMP", "-u",
                                "DISPLAY", "-u", "WAYLAND_DISPLAY", "LOADER_DRIVES=C=" + root_ / "c" + ";T=" + root_ / "t",
                                "LOADER_WINDIR=" + root_ / "windows", C("PKG/PACKAGE.EXE")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string seen = ReadFile(Marker());
    EXPECT_NE(seen.find("\n" + std::to_string(kFolders) + "\n"), std::string::npos) << seen;
    EXPECT_EQ(ListDirectory(root_ / "t"), std::vector<std::string>{})
        << "the work directory and every folder in it are gone";
}
