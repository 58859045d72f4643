// instset create --target: the stub installed with instset, found from
// instset's own program file in an installed tree and in a build tree,
// each laid out for real with a copy of instset run as a process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Builds small directory trees, runs the copy of instset inside them and checks which stub it
// picks when it is given a target and no path. Tree writes the files, CreateWith runs create in
// the tree, and the tests compare the first bytes of the package with the text Tree::Content
// derives from a stub's place. Found and missing stubs are tables of layouts, with a new tree for
// each row. Where create must refuse, the tests check the message and that the output directory
// stayed empty.
const std::string kLinuxStub = "#!/bin/sh\n# the linux stub of this tree\n";

// A tree holding a copy of instset (a copy, since /proc/self/exe resolves
// links) at `instset` and the files `files` names, each with its Content.
class Tree {
public:
    Tree(const std::string& instset, const std::vector<std::string>& files) {
        // Each file's content is derived from its relative path, so a test can work out the
        // expected bytes again without reading the tree.
        for (const std::string& f : files) Place(f, Content(f));
        std::filesystem::create_directories(std::filesystem::path(dir_ / instset).parent_path());
        std::filesystem::copy_file(InstsetPath(), dir_ / instset,
                                   std::filesystem::copy_options::overwrite_existing);
        chmod((dir_ / instset).c_str(), 0755);
        mkdir((dir_ / "in").c_str(), 0755);
        // Starts out empty and is used for nothing but the package, so the refusal tests can take
        // an empty listing as proof that nothing was written.
        mkdir((dir_ / "out").c_str(), 0755);
        WriteFile(dir_ / "in/setup", "#!/bin/sh\nexit 0\n");
        chmod((dir_ / "in/setup").c_str(), 0755);
    }
    std::string operator/(const std::string& name) const { return dir_ / name; }
    // Each stub's bytes tell its place.
    static std::string Content(const std::string& place) {
        if (place.size() > 4 && place.compare(place.size() - 4, 4, ".exe") == 0)
            return PeProgram(true, "stub at " + place);
        return kLinuxStub + "# " + place + "\n";
    }

private:
    // Missing parent directories are made on the way: placing usr/lib/instset/loader/x turns
    // loader itself into a directory, which one of the missing cases relies on.
    void Place(const std::string& relative, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(dir_ / relative).parent_path());
        WriteFile(dir_ / relative, bytes);
    }
    TempDir dir_;
};

// Runs the instset at the given place in the tree, which may also be a link to it. The stub
// options go before the input, and "SETUP=" stores in/setup under the name SETUP, the name the
// listing is searched for.
RunResult CreateWith(const Tree& tree, const std::string& instset, const std::vector<std::string>& stubArgs) {
    std::vector<std::string> argv = {tree / instset, "create", "-o", tree / "out/SETUP.EXE", "--mtime", "0"};
    argv.insert(argv.end(), stubArgs.begin(), stubArgs.end());
    argv.push_back("SETUP=" + (tree / "in/setup"));
    return RunProgram(argv);
}

struct FoundCase {
    const char* label;
    std::string instset;             // where the copy of instset lies
    std::vector<std::string> files;  // the stubs (and marks) laid out
    const char* target;
    std::string expected;            // the stub taken
};

// Most rows lay out the stubs of both systems, so that the target has to decide between them. The
// opt row shows that lib is found beside the bin directory of instset and not under a fixed
// prefix.
const FoundCase kFoundCases[] = {
    {"installed_linux", "usr/bin/instset", {"usr/lib/instset/loader", "usr/lib/instset/loader.exe"}, "linux",
     "usr/lib/instset/loader"},
    {"installed_windows", "usr/bin/instset", {"usr/lib/instset/loader", "usr/lib/instset/loader.exe"}, "windows",
     "usr/lib/instset/loader.exe"},
    {"opt_prefix_windows", "opt/tool-0.1/bin/instset", {"opt/tool-0.1/lib/instset/loader.exe"}, "windows",
     "opt/tool-0.1/lib/instset/loader.exe"},
    {"build_tree_linux", "build/bin/instset", {"build/CMakeCache.txt", "build/bin/loader", "build/win32/bin/loader.exe"},
     "linux", "build/bin/loader"},
    {"build_tree_windows", "build/bin/instset",
     {"build/CMakeCache.txt", "build/bin/loader", "build/win32/bin/loader.exe"}, "windows",
     "build/win32/bin/loader.exe"},
};

TEST(InstsetTarget, CreateTakesTheStubOfTheTargetBesideInstsetsOwnFile) {
    for (const FoundCase& c : kFoundCases) {
        SCOPED_TRACE(c.label);
        Tree tree(c.instset, c.files);
        RunResult r = CreateWith(tree, c.instset, {"--target", c.target});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string stub = Tree::Content(c.expected);
        const std::string package = ReadFile(tree / "out/SETUP.EXE");
        ASSERT_GE(package.size(), stub.size());
        // The stub's text contains its own path, so a stub taken from another place in the tree
        // fails here even if it is of the right kind.
        EXPECT_EQ(package.substr(0, stub.size()), stub) << "the package starts with " << c.expected;

        // The package must also be readable as an install set; matching first bytes alone would
        // not show that.
        r = RunProgram({tree / c.instset, "list", tree / "out/SETUP.EXE"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("\tfile\tSETUP\t"), std::string::npos) << r.out;
    }
}

TEST(InstsetTarget, ALinkToInstsetFindsTheStubsOfTheFileItLinksTo) {
    Tree tree("usr/bin/instset", {"usr/lib/instset/loader.exe"});
    // There is no home/lib beside this directory, so a search that started from the link's own
    // path would find no stub.
    std::filesystem::create_directories(tree / "home/bin");
    ASSERT_EQ(symlink((tree / "usr/bin/instset").c_str(), (tree / "home/bin/instset").c_str()), 0);
    RunResult r = CreateWith(tree, "home/bin/instset", {"--target=windows"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string stub = Tree::Content("usr/lib/instset/loader.exe");
    EXPECT_EQ(ReadFile(tree / "out/SETUP.EXE").substr(0, stub.size()), stub);
}

struct MissingCase {
    const char* label;
    std::string instset;
    std::vector<std::string> files;
    const char* target;
    std::vector<std::string> looked;  // every place the message must name
    // Searched for as it stands, without the tree's path in front. The closing quote in the table
    // ties the match to the end of a quoted path, so usr/bin/loader.exe would not count.
    const char* notLooked;            // a place it must not name (nullptr: none)
};

// In a build tree the message must name two places, the installed layout and win32/bin, as both
// are searched there.
const MissingCase kMissingCases[] = {
    // The other system's stub alone is no stub for this one.
    {"installed_without_windows", "usr/bin/instset", {"usr/lib/instset/loader"}, "windows",
     {"usr/lib/instset/loader.exe"}, nullptr},
    // An unrelated program beside an installed instset is not taken: with
    // no CMakeCache.txt above it, bin/ is no build tree.
    {"program_beside_installed", "usr/bin/instset", {"usr/bin/loader", "usr/win32/bin/loader.exe"}, "linux",
     {"usr/lib/instset/loader"}, "usr/bin/loader\""},
    {"build_tree_without_win32", "build/bin/instset", {"build/CMakeCache.txt", "build/bin/loader"}, "windows",
     {"build/lib/instset/loader.exe", "build/win32/bin/loader.exe"}, nullptr},
    // A directory in the stub's place is no stub.
    {"directory_in_place", "usr/bin/instset", {"usr/lib/instset/loader/x"}, "linux", {"usr/lib/instset/loader"},
     nullptr},
};

TEST(InstsetTarget, AMissingStubIsRefusedNamingWhereItWasLookedFor) {
    for (const MissingCase& c : kMissingCases) {
        SCOPED_TRACE(c.label);
        Tree tree(c.instset, c.files);
        RunResult r = CreateWith(tree, c.instset, {"--target", c.target});
        // A missing stub gives exit code 1; wrong use of the options, tested further down, gives
        // 2.
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(std::string("no ") + c.target + " stub is installed with instset"), std::string::npos)
            << r.err;
        // The full path is expected in quotes, so a longer path that merely begins the same way
        // does not satisfy the check.
        for (const std::string& place : c.looked)
            EXPECT_NE(r.err.find("\"" + (tree / place) + "\""), std::string::npos) << place << ": " << r.err;
        if (c.notLooked != nullptr) {
            EXPECT_EQ(r.err.find(c.notLooked), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find("give --stub PROGRAM"), std::string::npos) << r.err;
        EXPECT_TRUE(ListDirectory(tree / "out").empty()) << "nothing is written";
    }
}

TEST(InstsetTarget, WrongCallsOfTheStubOptionsAreRefused) {
    // Both stubs are present, so a refusal below cannot come from a missing one.
    Tree tree("usr/bin/instset", {"usr/lib/instset/loader", "usr/lib/instset/loader.exe"});
    const std::string stub = tree / "usr/lib/instset/loader";
    struct Call {
        std::vector<std::string> args;
        const char* message;
    };
    // The rows cover both spellings, "--target x" and "--target=x", and both orders of --target
    // and --stub. "Linux" is refused because the value is matched with its case.
    const std::vector<Call> calls = {
        {{}, "no stub program: give --target linux|windows or --stub PROGRAM"},
        {{"--target", "macos"}, "--target \"macos\" is none of linux|windows"},
        {{"--target", "Linux"}, "--target \"Linux\" is none of linux|windows"},
        {{"--target", "linux", "--target", "windows"}, "the target is given twice"},
        {{"--target", "linux", "--stub", stub}, "--target and --stub both name the stub: give one of them"},
        {{"--stub", stub, "--target=windows"}, "--target and --stub both name the stub: give one of them"},
        {{"--target"}, "--target needs a value"},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.message);
        std::vector<std::string> argv = {tree / "usr/bin/instset", "create", "-o", tree / "out/SETUP.EXE"};
        argv.insert(argv.end(), call.args.begin(), call.args.end());
        // A lone --target must stay last, or the input path would be taken as its value. The test
        // for empty comes first because back() must not be called on an empty vector.
        if (call.args.empty() || call.args.back() != "--target") argv.push_back(tree / "in/setup");
        RunResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        // The whole error output is compared, so an additional message would fail the test too.
        EXPECT_EQ(r.err, "instset create: " + std::string(call.message) + "\nTry 'instset create --help'.\n");
        EXPECT_TRUE(ListDirectory(tree / "out").empty());
    }
}

TEST(InstsetTarget, HelpSaysOneOfTargetOrStubIsNeeded) {
    RunResult r = RunProgram({InstsetPath(), "create", "--help"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("--target linux|windows"), std::string::npos) << r.out;
    // The line break and the indentation are part of the expected text: wrapping the help
    // differently breaks this check.
    EXPECT_NE(r.out.find("there\n                         is no default: give --target or --stub"),
              std::string::npos)
        << r.out;
    r = RunProgram({InstsetPath(), "--help"});
    EXPECT_NE(r.out.find("--target linux|windows|--stub PROGRAM"), std::string::npos) << r.out;
}

}  // namespace
