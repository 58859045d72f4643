// instset create as a producer runs it: the bytes it writes, checked against
// sets built by hand and read back with instset verify and extract, and
// every input it must refuse without leaving anything behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/test_support.h"
#include "tools/instset/set_plan.h"

using namespace testing_support;

namespace {

const int32_t kJan1 = 820454400;      // 1996-01-01 00:00:00 UTC
const int32_t kJan1Noon = 820499400;  // 1996-01-01 12:30:00 UTC
const int32_t kJan2 = 820569600;      // 1996-01-02 08:00:00 UTC
const std::string kSig("KRVSIG\0", 7);

struct Input {
    std::string name;
    std::string data;
    int32_t time;
};

// A setup program the POSIX loader can start: a "#!" line, then filler up
// to `size` bytes (at least 10).
std::string Script(size_t size, unsigned seed = 1) { return "#!/bin/sh\n" + Filler(size - 10, seed); }

// A sandbox with the inputs in in/ and the output directory out/.
class Workspace {
public:
    Workspace() {
        mkdir(In().c_str(), 0755);
        mkdir(Out().c_str(), 0755);
    }
    std::string In(const std::string& name = "") const { return dir_ / "in" + Suffix(name); }
    std::string Out(const std::string& name = "") const { return dir_ / "out" + Suffix(name); }
    std::string Put(const Input& f) const {
        WriteFile(In(f.name), f.data);
        SetModificationTime(In(f.name), f.time);
        return In(f.name);
    }
    std::string Stub(const std::string& bytes) const {
        WriteFile(In("stub"), bytes);
        return In("stub");
    }
    const TempDir& dir() const { return dir_; }

private:
    static std::string Suffix(const std::string& name) { return name.empty() ? "" : "/" + name; }
    TempDir dir_;
};

RunResult Create(const std::vector<std::string>& args) {
    std::vector<std::string> argv{InstsetPath(), "create"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

// Runs `create` with SOURCE_DATE_EPOCH set (or removed when null) for the
// child only.
RunResult CreateWithEpoch(const char* epoch, const std::vector<std::string>& args) {
    const char* old = std::getenv("SOURCE_DATE_EPOCH");
    std::string saved = old ? old : "";
    if (epoch)
        setenv("SOURCE_DATE_EPOCH", epoch, 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
    RunResult r = Create(args);
    if (old)
        setenv("SOURCE_DATE_EPOCH", saved.c_str(), 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
    return r;
}

// Every file of the set comes back bit for bit with its time stamp, and
// verify accepts the set.
void ExpectRoundTrip(const Workspace& ws, const std::string& set, const std::vector<Input>& files) {
    RunResult verify = RunProgram({InstsetPath(), "verify", set});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

    std::string into = ws.dir() / "extracted";
    ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
    RunResult extract = RunProgram({InstsetPath(), "extract", set, "-C", into});
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    std::vector<std::string> names;
    for (const Input& f : files) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDirectory(into), names);
    for (const Input& f : files) {
        EXPECT_TRUE(ReadFile(into + "/" + f.name) == f.data) << f.name << " differs";
        EXPECT_EQ(ModificationTime(into + "/" + f.name), f.time) << f.name;
    }
}

std::vector<std::string> Names(const std::vector<Input>& files, const Workspace& ws) {
    std::vector<std::string> paths;
    for (const Input& f : files) paths.push_back(ws.Put(f));
    return paths;
}

// Test names from the cases' descriptions.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    std::string name;
    for (const char* p = param.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// ------------------------------------------------------------ layout

TEST(CreateLayout, WorkedExampleGivesTheDocumentedVolumes) {
    Workspace ws;
    std::vector<Input> files{{"INSTALL.EXE", Script(1000, 1), kJan1},
                             {"PARTS.DAT", Filler(5000, 2), kJan1Noon},
                             {"README.TXT", Filler(3000, 3), kJan2}};
    std::string stub = Filler(20000, 9);
    std::vector<std::string> args{
        "-o",  ws.Out("PACKAGE.EXE"), "--stub", ws.Stub(stub), "--volume-size",
        "28k", "--required",          "150000", "--no-manifest"};
    for (const std::string& p : Names(files, ws)) args.push_back(p);
    RunResult r = Create(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::string v1 = ReadFile(ws.Out("PACKAGE.EXE"));
    std::string v2 = ReadFile(ws.Out("PACKAGE.V02"));
    ASSERT_EQ(v1.size(), 26079u);
    ASSERT_EQ(v2.size(), 3032u);
    // Header bytes at the offsets of the example.
    EXPECT_EQ(v1.substr(20000, 26), std::string("\xF0\x49\x02\x00"
                                                "\x00"
                                                "\x0B\x00"
                                                "INSTALL.EXE"
                                                "\xE8\x03\x00\x00"
                                                "\x00\x24\xE7\x30",
                                                26));
    EXPECT_EQ(v1.substr(21026, 20), std::string("\x00"
                                                "\x09\x00"
                                                "PARTS.DAT"
                                                "\x88\x13\x00\x00"
                                                "\xC8\xD3\xE7\x30",
                                                20));
    EXPECT_EQ(v1.substr(26046, 33), std::string("\x01"
                                                "\x0B\x00"
                                                "PACKAGE.V02"
                                                "\x00\x00\x00\x00"
                                                "\x00\x00\x00\x00"
                                                "KRVSIG\0"
                                                "\x24\x4E\x00\x00",
                                                33));
    EXPECT_EQ(v2.substr(0, 21), std::string("\x00"
                                            "\x0A\x00"
                                            "README.TXT"
                                            "\xB8\x0B\x00\x00"
                                            "\x00\xE6\xE8\x30",
                                            21));
    EXPECT_EQ(v2.substr(3021), std::string("KRVSIG\0\0\0\0\0", 11));
    // And every other byte: stub and data unchanged, nothing in between.
    EXPECT_TRUE(v1 == Volume1(stub, 150000,
                              FileEntry("INSTALL.EXE", files[0].data, kJan1) +
                                  FileEntry("PARTS.DAT", files[1].data, kJan1Noon) +
                                  LinkEntry("PACKAGE.V02")));
    EXPECT_TRUE(v2 == LaterVolume(FileEntry("README.TXT", files[2].data, kJan2)));
    ExpectRoundTrip(ws, ws.Out("PACKAGE.EXE"), files);
}

TEST(CreateLayout, AutoRequiredRoundsEveryFileUpAndAddsTheWorkDirectory) {
    Workspace ws;
    // 0 -> 0, 1 -> 4096, 4096 -> 4096, 4097 -> 8192; plus 4096.
    std::vector<Input> files{
        {"A", "", 1}, {"B", "x", 1}, {"C", Filler(4096), 1}, {"D", Filler(4097), 1}};
    std::vector<std::string> args{"-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)), "--no-manifest"};
    for (const std::string& p : Names(files, ws)) args.push_back(p);
    RunResult r = Create(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(ws.Out("P.EXE")).substr(3000, 4), Le32(4096 + 4096 + 8192 + 4096));
}

// Where the reader's search begins decides whether a copy of the signature
// in the data is taken for the trailer: the writer pads after the trailer
// until the window starts past every copy, and only as far as needed.
struct PaddingCase {
    const char* what;
    size_t stubSize;
    std::string data;  // of the single file SETUP
    size_t ignored;    // bytes expected after the trailer
};

void PrintTo(const PaddingCase& c, std::ostream* os) { *os << c.what; }

class CreatePadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(CreatePadding, TrailerIsTheFirstSignatureFromTheWindowStart) {
    const PaddingCase& c = GetParam();
    Workspace ws;
    std::string stub = Filler(c.stubSize, 4);
    Input setup{"SETUP.EXE", c.data, kJan1};
    RunResult r =
        Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(stub), "--required", "0", "--no-manifest", ws.Put(setup)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected = Volume1(stub, 0, FileEntry(setup.name, setup.data, kJan1), c.ignored);
    std::string got = ReadFile(ws.Out("P.EXE"));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    ExpectRoundTrip(ws, ws.Out("P.EXE"), {setup});
}

// A copy of the signature that starts d bytes before the trailer needs
// 2054 - d bytes after the trailer (none when d > 2053).
INSTANTIATE_TEST_SUITE_P(
    Cases, CreatePadding,
    ::testing::Values(
        PaddingCase{"no copy", 4000, Filler(3000), 0},
        PaddingCase{"copy in the last bytes", 4000, Filler(3000) + kSig, 2047},
        PaddingCase{"copy 2053 before: at the window start", 4000, kSig + Filler(2046), 1},
        PaddingCase{"copy 2054 before: one byte before the window", 4000, kSig + Filler(2047), 0},
        PaddingCase{"copy straddling the window start", 4000, kSig + Filler(2050), 0},
        PaddingCase{"two copies: the nearer one counts", 4000,
                    kSig + Filler(500) + kSig + Filler(93), 2054 - 100},
        PaddingCase{"short set grows to 2064 bytes", 0, "x", 2064 - 4 - 20 - 1 - 11}),
    CaseName<PaddingCase>);

TEST(CreateLayout, CopyOfTheSignatureAtTheStubsEndIsSkipped) {
    // A short install set behind a stub that ends in the signature: the
    // window would begin inside the stub.
    Workspace ws;
    std::string stub = Filler(3000) + kSig;
    Input setup{"S", "abc", kJan1};
    RunResult r =
        Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(stub), "--required", "7", "--no-manifest", ws.Put(setup)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The copy starts 4 + 12 + 3 + 7 = 26 bytes before the trailer.
    EXPECT_TRUE(ReadFile(ws.Out("P.EXE")) ==
                Volume1(stub, 7, FileEntry("S", "abc", kJan1), 2054 - 26));
    ExpectRoundTrip(ws, ws.Out("P.EXE"), {setup});
}

TEST(CreateLayout, ShortLaterVolumesGrowInFrontAndKeepTheirTrailerFirst) {
    Workspace ws;
    // With volumes of 4096 bytes: SETUP.EXE beside the stub, SMALL.DAT
    // alone (MID.DAT does not fit beside it), MID.DAT, TAIL.DAT.
    std::vector<Input> files{{"SETUP.EXE", Filler(3000, 1), kJan1},
                             {"SMALL.DAT", Filler(100, 2), kJan1Noon},
                             {"MID.DAT", Filler(3950, 3), kJan1},
                             {"TAIL.DAT", Filler(300, 4) + kSig, kJan2}};
    std::string stub = Filler(1000, 5);
    std::vector<std::string> args{"-o",   ws.Out("P.EXE"), "--stub", ws.Stub(stub), "--volume-size",
                                  "4096", "--required",    "0",  "--no-manifest"};
    for (const std::string& p : Names(files, ws)) args.push_back(p);
    RunResult r = Create(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    EXPECT_TRUE(
        ReadFile(ws.Out("P.EXE")) ==
        Volume1(stub, 0, FileEntry("SETUP.EXE", files[0].data, kJan1) + LinkEntry("P.V02")));
    // Volume 2 holds SMALL.DAT (and the link), 135 + 11 bytes: 1918 zero
    // bytes in front make it 2064, and the first-entry offset skips them.
    std::string entries2 = FileEntry("SMALL.DAT", files[1].data, kJan1Noon) + LinkEntry("P.V03");
    EXPECT_TRUE(ReadFile(ws.Out("P.V02")) ==
                std::string(2064 - entries2.size() - 11, '\0') + entries2 +
                    Trailer(static_cast<int32_t>(2064 - entries2.size() - 11)));
    EXPECT_TRUE(ReadFile(ws.Out("P.V03")) ==
                FileEntry("MID.DAT", files[2].data, kJan1) + LinkEntry("P.V04") + Trailer(0));
    // Volume 4 ends in a copy of the signature: 2047 bytes follow the
    // trailer, and the volume is long enough without leading bytes.
    EXPECT_TRUE(ReadFile(ws.Out("P.V04")) ==
                FileEntry("TAIL.DAT", files[3].data, kJan2) + Trailer(0) + std::string(2047, '\0'));
    EXPECT_EQ(ListDirectory(ws.Out()),
              (std::vector<std::string>{"P.EXE", "P.V02", "P.V03", "P.V04"}));
    ExpectRoundTrip(ws, ws.Out("P.EXE"), files);
}

// ------------------------------------------------------------ round trips

struct RoundTripCase {
    const char* what;
    std::vector<Input> files;
    const char* volumeSize;  // nullptr: one volume
    uint64_t limit;          // the same in bytes
    int volumes;             // expected count
    bool oversized;          // a file larger than the volume size: warned
};

std::vector<Input> ManySmallFiles() {
    std::vector<Input> files;
    for (int i = 0; i < 400; ++i)
        files.push_back({"F" + std::to_string(i) + ".DAT",
                         i == 0 ? Script(10) : Filler(static_cast<size_t>(i % 37), i), kJan1 + i});
    return files;
}

std::vector<Input> SeveralVolumes() {
    std::vector<Input> files;
    for (int i = 0; i < 12; ++i)
        files.push_back({"PART" + std::to_string(i),
                         i == 0 ? Script(20000, 0) : Filler(20000 + static_cast<size_t>(i), i), kJan2 - i});
    return files;
}

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.what; }

class CreateRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CreateRoundTrip, VerifyAcceptsAndExtractGivesEveryFileBack) {
    const RoundTripCase& c = GetParam();
    Workspace ws;
    std::vector<std::string> args{"-o", ws.Out("PACKAGE.EXE"), "--stub", ws.Stub(Filler(5000, 8)), "--no-manifest"};
    if (c.volumeSize) {
        args.push_back("--volume-size");
        args.push_back(c.volumeSize);
    }
    for (const std::string& p : Names(c.files, ws)) args.push_back(p);
    RunResult r = Create(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.oversized) {
        EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }

    std::vector<std::string> expected{"PACKAGE.EXE"};
    for (int v = 2; v <= c.volumes; ++v) {
        char name[32];
        std::snprintf(name, sizeof name, "PACKAGE.V%02d", v);
        expected.push_back(name);
    }
    EXPECT_EQ(ListDirectory(ws.Out()), expected);
    for (const std::string& name : expected) {
        size_t size = ReadFile(ws.Out(name)).size();
        EXPECT_GE(size, 2064u) << name;
        if (c.volumeSize && !c.oversized) {
            EXPECT_LE(size, c.limit) << name;
        }
    }
    ExpectRoundTrip(ws, ws.Out("PACKAGE.EXE"), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRoundTrip,
    ::testing::Values(
        RoundTripCase{"empty files",
                      {{"SETUP.EXE", Script(10), kJan1}, {"E1", "", kJan2}, {"E2", "", 0}},
                      nullptr,
                      0,
                      1,
                      false},
        RoundTripCase{"sizes around 4096",
                      {{"SETUP.EXE", Script(4095, 1), kJan1},
                       {"B", Filler(4096, 2), kJan1Noon},
                       {"C", Filler(4097, 3), kJan2}},
                      nullptr,
                      0,
                      1,
                      false},
        RoundTripCase{"signature in the last bytes of every file",
                      {{"SETUP.EXE", Script(10) + kSig, kJan1},
                       {"B", Filler(3000, 2) + kSig, kJan1Noon},
                       {"C", Filler(30000, 3) + kSig, kJan2}},
                      "32k",
                      32768,
                      2,
                      false},
        RoundTripCase{"many small files", ManySmallFiles(), nullptr, 0, 1, false},
        RoundTripCase{"one file near the volume size",
                      {{"SETUP.EXE", Script(100, 1), kJan1},
                       // header, data, link to PACKAGE.V03 and trailer fill 64k
                       {"NEAR.DAT", Filler(65536 - (11 + 8) - (11 + 11) - 11, 2), kJan1Noon},
                       {"LAST", Filler(10, 3), kJan2}},
                      "64k",
                      65536,
                      3,
                      false},
        RoundTripCase{"a file larger than the volume size",
                      {{"SETUP.EXE", Script(100, 1), kJan1},
                       {"BIG.DAT", Filler(100000, 2), kJan1Noon},
                       {"LAST", Filler(10, 3), kJan2}},
                      "64k",
                      65536,
                      3,
                      true},
        RoundTripCase{"several volumes", SeveralVolumes(), "64k", 65536, 4, false},
        // B ends in a copy of the signature: as the last entry of volume 1
        // it would need 2031 bytes after the trailer, past 8k, so it opens
        // volume 2, where C follows it.
        RoundTripCase{"a copy of the signature at a full volume's end",
                      {{"SETUP.EXE", Script(100, 1), kJan1},
                       {"B", Filler(3000, 2) + kSig, kJan1Noon},
                       {"C", Filler(100, 3), kJan2}},
                      "8k",
                      8192,
                      2,
                      false},
        RoundTripCase{"negative time stamp", {{"OLD", Script(10), -86400}}, nullptr, 0, 1, false}),
    CaseName<RoundTripCase>);

TEST(CreateNames, NameEqualsPathStoresUnderTheGivenName) {
    Workspace ws;
    WriteFile(ws.In("a=b"), "eq");
    WriteFile(ws.In("local.bin"), "data");
    SetModificationTime(ws.In("a=b"), kJan1);
    SetModificationTime(ws.In("local.bin"), kJan2);
    RunResult r = Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)),
                          "SETUP.EXE=" + ws.In("local.bin"), ws.In("a=b")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectRoundTrip(ws, ws.Out("P.EXE"), {{"SETUP.EXE", "data", kJan2}, {"a=b", "eq", kJan1}});
}

TEST(CreateNames, LongNamesAreWrittenWithAWarningAboutTheWorkDirectory) {
    Workspace ws;
    WriteFile(ws.In("a"), "a");
    std::string fits(234, 'F');
    std::string tight(235, 'T');
    std::string tightest(248, 'L');  // beside C:\QBINST0\ the path has 259 characters
    RunResult r = Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)), fits + "=" + ws.In("a"),
                          tight + "=" + ws.In("a"), tightest + "=" + ws.In("a")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("234 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("entry name of 235 bytes: the loader can extract it only into a work "
                         "directory of at most 23 characters"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("entry name of 248 bytes: the loader can extract it only into a work "
                         "directory of at most 10 characters"),
              std::string::npos)
        << r.err;
}

TEST(CreateNames, NamesThatFitNoWorkDirectoryAreRefused) {
    for (size_t length : {249, 255, 260}) {
        Workspace ws;
        std::string a = ws.Put({"a", "a", kJan1});
        RunResult r = Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)), a,
                              std::string(length, 'N') + "=" + a});
        EXPECT_EQ(r.exitCode, 1) << length;
        EXPECT_NE(r.err.find("is " + std::to_string(length) +
                             " bytes long, more than the 248 that fit beside the shortest work "
                             "directory C:\\QBINST0\\"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
    }
}

// A Windows program as the stub: its names are held to the Windows rules.
std::string WindowsStub() { return PeProgram(true, Filler(1976)); }

TEST(CreateNames, TheProgramFilesOwnNameMeetsTheRulesOfTheStubsLoader) {
    struct {
        const char* program;
        const char* shown;  // in the messages
        const char* rule;
        bool posixRefuses;  // else a warning for a POSIX stub
    } cases[] = {
        {"a?b.exe", "a?b.exe", "it holds one of", true},
        {"CON.exe", "CON.exe", "it names the device CON", false},
        {"lpt1.pkg", "lpt1.pkg", "it names the device LPT1", false},
        {"tab\tname.exe", "tab\\tname.exe", "control character", false},
    };
    for (const auto& c : cases) {
        const std::string name = c.program;
        for (bool windows : {true, false}) {
            SCOPED_TRACE(std::string(c.program) + (windows ? ", Windows stub" : ", POSIX stub"));
            Workspace ws;
            RunResult r = Create({"-o", ws.Out(name), "--stub", ws.Stub(windows ? WindowsStub() : Filler(3000)),
                                  ws.Put({"S", "x", kJan1})});
            const std::string named = ws.Out(c.shown) + ": the program file's name \"" + c.shown + "\" ";
            if (windows || c.posixRefuses) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_NE(r.err.find(named + (windows ? "cannot be created on Windows"
                                                      : "cannot be created by the POSIX loader: it "
                                                        "holds ? or *")),
                          std::string::npos)
                    << r.err;
                if (windows) {
                    EXPECT_NE(r.err.find(c.rule), std::string::npos) << r.err;
                }
                EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_NE(r.err.find("warning: " + named + "cannot be created on Windows"), std::string::npos)
                    << r.err;
                EXPECT_NE(r.err.find(c.rule), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("the package would not extract on Windows"), std::string::npos) << r.err;
                EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{name});
            }
        }
    }
}

// Names Windows would turn into a device or another file, or refuses: a
// POSIX stub's loader extracts them, so create takes them with a warning
// and the set comes back whole; a Windows stub's could not, so create
// refuses them and writes nothing.
TEST(CreateNames, NamesOnlyWindowsRefusesAreTakenForAPosixStubAndRefusedForAWindowsOne) {
    const struct {
        std::string name;
        std::string shown;  // in the messages
        const char* rule;
    } names[] = {
        {"aux.c", "aux.c", "it names the device AUX"},
        {"con.h", "con.h", "it names the device CON"},
        {"notes.", "notes.", "it ends in a dot or a blank"},
        {"nul", "nul", "it names the device NUL"},
        {"trailing ", "trailing ", "it ends in a dot or a blank"},
        {"COM9.log", "COM9.log", "it names the device COM9"},
        {"a<b>", "a<b>", "it holds one of"},
        {"tab\tname", "tab\\tname", "it holds a control character"},
        {"\x1b[31mred", "\\e[31mred", "it holds a control character"},
    };
    std::vector<Input> files{{"SETUP.SH", "#!/bin/sh\n", kJan1}};
    for (size_t i = 0; i < std::size(names); ++i)
        files.push_back({names[i].name, "data of " + names[i].name, kJan1 + static_cast<int32_t>(i)});

    Workspace posix;
    std::vector<std::string> args{"-o", posix.Out("P.EXE"), "--stub", posix.Stub(Filler(3000))};
    for (const std::string& p : Names(files, posix)) args.push_back(p);
    RunResult r = Create(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& [name, shown, rule] : names)
        EXPECT_NE(r.err.find("warning: " + posix.In(shown) + ": entry name \"" + shown +
                             "\" cannot be created on Windows: " + rule),
                  std::string::npos)
            << name << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(std::size(names)))
        << "one warning per name, nothing else";
    ExpectRoundTrip(posix, posix.Out("P.EXE"), files);

    for (const auto& [name, shown, rule] : names) {
        SCOPED_TRACE(name);
        Workspace windows;
        RunResult refused = Create({"-o", windows.Out("P.EXE"), "--stub", windows.Stub(WindowsStub()),
                                    windows.Put(files[0]), windows.Put({name, "x", kJan1})});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find(windows.In(shown) + ": entry name \"" + shown +
                                   "\" cannot be created on Windows: " + rule),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(ListDirectory(windows.Out()), std::vector<std::string>{});
    }
}

TEST(CreateRefusals, MoreVolumesThanTheLoaderFollows) {
    // One 1100-byte file per volume of 2064 bytes: 32,768 files ask for
    // one volume more than the reader follows. All entries share one
    // source file; the refusal comes before a byte is written.
    Workspace ws;
    WriteFile(ws.In("f"), Filler(1100));
    char instset[PATH_MAX];
    ASSERT_NE(realpath(InstsetPath().c_str(), instset), nullptr);
    std::vector<std::string> args{instset, "create", "-o", ws.Out("PACKAGE.EXE"), "--stub",
                                  ws.Stub(Filler(100)), "--volume-size", "2064", "--required", "0"};
    for (int i = 0; i < 32768; ++i) args.push_back("N" + std::to_string(i) + "=f");
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(ws.In().c_str()), 0);  // short arguments: the list stays far below ARG_MAX
    RunResult r = RunProgram(args);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(ws.Out("PACKAGE.EXE") + ": the set would take 32768 volumes; the loader "
                                                 "follows at most 32767"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
}

TEST(CreateNames, OversizedVolumeWarningGivesTheLengthWritten) {
    // A copy of the signature near the end of an oversized file makes the
    // volume longer by the padding after its trailer.
    Workspace ws;
    std::string data = Filler(6000, 4);
    data.replace(data.size() - 10, 7, kSig);
    RunResult r = Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)), "--volume-size", "4k",
                          ws.Put({"S", "s", kJan1}), ws.Put({"BIG", data, kJan1})});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string written = std::to_string(ReadFile(ws.Out("P.V02")).size());
    EXPECT_NE(r.err.find("volume 2 holds it alone and is " + written + " bytes long"), std::string::npos)
        << "written: " << written << "\n" << r.err;
}

TEST(CreateNames, FurtherVolumesReplaceTheProgramFilesExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"PACKAGE.EXE", "PACKAGE.V02"},
        {"my.set.exe", "my.set.V02"},
        {".hidden", ".hidden.V02"},
    };
    for (const auto& [program, volume2] : cases) {
        Workspace ws;
        RunResult r =
            Create({"-o", ws.Out(program), "--stub", ws.Stub(Filler(3000)), "--volume-size", "4k",
                    ws.Put({"A", Filler(3000, 1), kJan1}), ws.Put({"B", Filler(3000, 2), kJan2})});
        ASSERT_EQ(r.exitCode, 0) << program << ": " << r.err;
        std::vector<std::string> expected{program, volume2};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListDirectory(ws.Out()), expected) << program;
        ExpectRoundTrip(ws, ws.Out(program),
                        {{"A", Filler(3000, 1), kJan1}, {"B", Filler(3000, 2), kJan2}});
    }
}

// ------------------------------------------------------------ time stamps

TEST(CreateTimes, MtimeAndSourceDateEpochOverrideEveryFile) {
    struct Case {
        const char* epoch;
        std::vector<std::string> extra;
        int32_t expected;  // 0: the file's own time
    };
    const Case cases[] = {
        {nullptr, {}, 0},
        {"", {}, 0},
        {"1000000000", {}, 1000000000},
        {"1000000000", {"--mtime", "-5"}, -5},
        {nullptr, {"--mtime=2147483647"}, 2147483647},
    };
    for (const Case& c : cases) {
        Workspace ws;
        Input f{"F", "abc", kJan1};
        std::vector<std::string> args{"-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)), "--no-manifest"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(ws.Put(f));
        RunResult r = CreateWithEpoch(c.epoch, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int32_t want = c.expected ? c.expected : kJan1;
        EXPECT_EQ(ReadFile(ws.Out("P.EXE")).substr(3000 + 4 + 1 + 2 + 1 + 4, 4),
                  Le32(static_cast<uint32_t>(want)))
            << (c.epoch ? c.epoch : "(unset)");
    }
}

TEST(CreateOutput, SameInputsGiveTheSameBytesAndForceReplaces) {
    Workspace ws;
    std::vector<Input> files = SeveralVolumes();
    std::vector<std::string> args{
        "-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)), "--volume-size", "50k"};
    for (const std::string& p : Names(files, ws)) args.push_back(p);
    ASSERT_EQ(Create(args).exitCode, 0);
    std::vector<std::string> names = ListDirectory(ws.Out());
    std::vector<std::string> first;
    for (const std::string& n : names) first.push_back(ReadFile(ws.Out(n)));

    RunResult again = Create(args);
    EXPECT_EQ(again.exitCode, 1);
    args.push_back("--force");
    RunResult forced = Create(args);
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ListDirectory(ws.Out()), names);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(ReadFile(ws.Out(names[i])) == first[i]) << names[i];
}

// The POSIX loader starts the setup program with execve, without a shell:
// create warns of one Linux cannot start as meant, and writes the package
// all the same. A Windows stub's loader starts programs by other rules.
TEST(CreateSetup, WarnsOfASetupProgramLinuxCannotStart) {
    const std::string neither =
        ": the setup program is neither an ELF program nor a script starting with \"#!\": the POSIX loader "
        "starts it without a shell, and Linux cannot run it (the loader reports \"SETUP could not be "
        "executed.\")\n";
    const std::string crlf = "\", ends in a carriage return (CRLF line ends): Linux takes it for part of the "
                             "interpreter's name or argument and does not run the script as meant (the "
                             "loader reports \"SETUP could not be executed.\")\n";
    const struct {
        const char* what;
        std::string setup;
        bool windowsStub;
        std::string warning;  // after the setup's path; empty for none
    } cases[] = {
        {"an ELF program", std::string("\x7f" "ELF\x02\x01\x01\0", 8) + Filler(100), false, ""},
        {"a script", "#!/bin/sh\necho set up\n", false, ""},
        {"a blank after #!", "#! /bin/sh\n", false, ""},
        {"a script of one line", "#!/bin/sh", false, ""},
        {"CRLF line ends", "#!/bin/sh\r\necho set up\r\n", false, ": the first line of the setup program, \"#!/bin/sh\\r" + crlf},
        {"CRLF after an argument", "#!/bin/sh -e\r\n", false, ": the first line of the setup program, \"#!/bin/sh -e\\r" + crlf},
        {"a script without #!", "echo set up\n", false, neither},
        {"an empty file", "", false, neither},
        {"a Windows program", PeProgram(), false, neither},
        {"a script without #! for Windows", "echo set up\n", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        const std::string setup = ws.Put({"SETUP", c.setup, kJan1});
        RunResult r = Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(c.windowsStub ? WindowsStub() : Filler(3000)),
                              setup, ws.Put({"DATA", "d", kJan1})});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, c.warning.empty() ? "" : "instset create: warning: " + setup + c.warning);
        EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{"P.EXE"});
    }
}

// A link given on the command line is followed, as cp does, and named with
// where it leads, one line per link: the stub, the setup program, a file,
// a chain of links, one that leads nowhere (refused). A file that is no
// link gets no line.
TEST(CreateInputs, EachLinkGivenIsNamedWithWhereItLeads) {
    Workspace ws;
    const std::string stub = ws.Stub(Filler(3000));
    const std::string setup = ws.Put({"SETUP", Script(100), kJan1});
    const std::string secret = ws.dir() / "secret";
    WriteFile(secret, "not for the package\n");
    const std::string plain = ws.Put({"PLAIN", "p", kJan1});
    auto link = [&](const std::string& target, const std::string& name) {
        std::string path = ws.In(name);
        EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
        return path;
    };
    const std::string stubLink = link(stub, "stub-link");
    const std::string setupLink = link(setup, "setup-link");
    const std::string secretLink = link(secret, "DATA");
    const std::string chain = link(secretLink, "CHAIN");
    auto real = [](const std::string& path) {
        char resolved[PATH_MAX];
        return std::string(realpath(path.c_str(), resolved) != nullptr ? resolved : "?");
    };
    RunResult r = Create({"-o", ws.Out("P.EXE"), "--stub", stubLink, "SETUP=" + setupLink, secretLink,
                          "CHAIN=" + chain, plain});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "instset create: warning: " + stubLink + ": the stub program is a link, followed to " +
                         real(stub) + "\n" + "instset create: warning: " + setupLink +
                         ": the setup program is a link, followed to " + real(setup) + "\n" +
                         "instset create: warning: " + secretLink + ": the file is a link, followed to " +
                         real(secret) + "\n" + "instset create: warning: " + chain +
                         ": the file is a link, followed to " + real(secret) + "\n");
    mkdir((ws.dir() / "x").c_str(), 0700);
    RunResult list = RunProgram({InstsetPath(), "extract", ws.Out("P.EXE"), "-C", ws.dir() / "x"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(ReadFile(ws.dir() / "x/DATA"), "not for the package\n") << "the link's file went in";

    const std::string dangling = link(ws.dir() / "gone", "GONE");
    r = Create({"-o", ws.Out("Q.EXE"), "--stub", stub, setup, dangling});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(dangling + ": cannot read the file"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(ws.Out("Q.EXE")));
}

// An output directory that another user may write to, without the sticky
// bit (a group's release directory). That user watches it and, the moment
// create has made its temporary, moves it away and puts a link to one of
// the producer's files at its name. Nothing is written through the link:
// the producer's file stays as it was, and the package lands whole, with
// its manifest, at its own name.
TEST(CreateOutput, LinkPlantedAtTheTemporaryIsNeverWrittenThrough) {
    if (std::string why = WhyNoOtherUser(); !why.empty()) GTEST_SKIP() << why;
    Workspace ws;
    ASSERT_EQ(chmod(ws.dir().path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(ws.Out().c_str(), 0777), 0);
    const std::string victim = ws.dir() / "bashrc_test";
    const std::string kept = "alias ll=ls\n";
    WriteFile(victim, kept);
    RaceAttacker attacker(kOtherUser, {ws.Out(), ".P.EXE.", "rename-and-link", "stolen", victim});
    ASSERT_TRUE(attacker.ready());

    const std::string data = Filler(300000, 7);
    RunResult r = Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)), ws.Put({"SETUP", Script(200), kJan1}),
                          ws.Put({"DATA", data, kJan1})});
    std::string said;
    EXPECT_EQ(attacker.Finish(&said), 0);
    EXPECT_EQ(said.rfind("acted .P.EXE.", 0), 0u) << said;

    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string victimNow = ReadFile(victim);
    EXPECT_TRUE(victimNow == kept) << "written through the planted link: " << victimNow.size() << " bytes now";
    RunResult verify = RunProgram({InstsetPath(), "verify", ws.Out("P.EXE")});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    mkdir((ws.dir() / "x").c_str(), 0700);
    RunResult extract = RunProgram({InstsetPath(), "extract", ws.Out("P.EXE"), "-C", ws.dir() / "x"});
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_TRUE(ReadFile(ws.dir() / "x/DATA") == data) << "the package's data";
    struct stat st;
    ASSERT_EQ(lstat(ws.Out("P.EXE").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u) << "the producer's own file";
}

TEST(CreateOutput, ProgramFileIsExecutableWhenTheStubIs) {
    Workspace ws;
    std::string stub = ws.Stub(Filler(3000));
    chmod(stub.c_str(), 0755);
    ASSERT_EQ(Create({"-o", ws.Out("P.EXE"), "--stub", stub, ws.Put({"S", "x", kJan1})}).exitCode, 0);
    struct stat st;
    ASSERT_EQ(stat(ws.Out("P.EXE").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0100, 0u);
}

TEST(CreateRefusals, WindowsProgramFileWithoutAnExtension) {
    // Windows would look for PACKAGE.exe; a Linux package may be named so.
    Workspace ws;
    RunResult r = Create({"-o", ws.Out("PACKAGE"), "--stub", ws.Stub(testing_support::PeProgram()), ws.Put({"S", "x", kJan1})});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("a Windows program file needs an extension"), std::string::npos) << r.err;
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});

    r = Create({"-o", ws.Out("product-1.0-setup"), "--stub", ws.Stub(Filler(3000)), ws.Put({"S", "x", kJan1})});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{"product-1.0-setup"});
}

// A stub is a Windows program by its DOS and PE headers alone: "MZ", and
// "PE\0\0" where the DOS header's last field points, whatever follows
// it. Only such a stub makes the program file need an extension.
TEST(CreateRefusals, AStubIsAWindowsProgramByItsDosAndPeHeaders) {
    const std::string signature("PE\0\0", 4);
    auto dosHeader = [](uint32_t peAt) {
        std::string header(64, '\0');
        header[0] = 'M';
        header[1] = 'Z';
        testing_support::Put32(&header, 0x3C, peAt);
        return header;
    };
    const struct {
        const char* what;
        std::string stub;
        bool windows;
    } cases[] = {
        {"a PE program", testing_support::PeProgram(), true},
        {"the signature alone, right after the DOS header", dosHeader(64) + signature, true},
        {"the signature further on", dosHeader(200) + Filler(136) + signature + Filler(100), true},
        {"no MZ", "ZM" + dosHeader(64).substr(2) + signature, false},
        {"a DOS header cut short", dosHeader(64).substr(0, 63), false},
        {"the signature past the end", dosHeader(1000) + signature + Filler(100), false},
        {"another signature", dosHeader(64) + std::string("PE\0X", 4), false},
        {"a field past 2 GiB", dosHeader(0x80000040u) + signature, false},
        {"no program of Windows", Filler(3000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        RunResult r = Create({"-o", ws.Out("PACKAGE"), "--stub", ws.Stub(c.stub), ws.Put({"S", "x", kJan1})});
        if (c.windows) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("a Windows program file needs an extension"), std::string::npos) << r.err;
            EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{"PACKAGE"});
        }
    }
}

// ------------------------------------------------------------ refusals

struct RefusalCase {
    const char* what;
    std::vector<std::string> args;      // after -o OUT --stub STUB; "@x" is in/x
    std::vector<std::string> mentions;  // in stderr
    bool windowsStub = false;           // a Windows program as STUB, else a POSIX stub
};

// The arguments of a case with "@name" turned into the input's path.
std::vector<std::string> Expand(const Workspace& ws, const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        size_t at = a.find('@');
        out.push_back(at == std::string::npos ? a : a.substr(0, at) + ws.In(a.substr(at + 1)));
    }
    return out;
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class CreateRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CreateRefusal, NamesTheFileAndTheRuleAndWritesNothing) {
    const RefusalCase& c = GetParam();
    Workspace ws;
    WriteFile(ws.In("a.txt"), "a");
    WriteFile(ws.In("A.TXT"), "A");
    WriteFile(ws.In("b.txt"), Filler(40000));
    WriteFile(ws.In("PACKAGE.V02"), "v");
    WriteFile(ws.In("future"), "f");
    SetModificationTime(ws.In("future"), int64_t{1} << 31);
    mkdir(ws.In("dir").c_str(), 0755);
    mkfifo(ws.In("fifo").c_str(), 0644);
    // Sparse, so that sizes past 2^31 cost nothing: create refuses before
    // it reads a byte of them.
    for (auto [name, size] : {std::pair<const char*, off_t>{"huge1", off_t{1200} << 20},
                              {"huge2", off_t{1200} << 20},
                              {"toolarge", off_t{2} << 30}}) {
        int fd = open(ws.In(name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    std::vector<std::string> args{"-o", ws.Out("PACKAGE.EXE"), "--stub",
                                  ws.Stub(c.windowsStub ? WindowsStub() : Filler(3000))};
    for (const std::string& a : Expand(ws, c.args)) args.push_back(a);

    RunResult r = Create(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const std::string& m : Expand(ws, c.mentions))
        EXPECT_NE(r.err.find(m), std::string::npos) << "missing \"" << m << "\" in: " << r.err;
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});  // no output, no temporaries
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRefusal,
    ::testing::Values(
        RefusalCase{
            "backslash at the end of a name", {"@a.txt", "DIR\\=@b.txt"}, {"@b.txt", "empty component"}},
        RefusalCase{"dot dot as a folder", {"@a.txt", "..\\X=@b.txt"}, {"@b.txt", "component \"..\"", "plain file name"}},
        RefusalCase{"colon in a name", {"C:X=@a.txt"}, {"@a.txt", "plain file name"}},
        RefusalCase{"dot dot as a name", {"..=@a.txt"}, {"@a.txt", "plain file name"}},
        RefusalCase{"a wildcard", {"A?B=@a.txt"}, {"@a.txt", "POSIX loader", "wildcard"}},
        RefusalCase{"a star", {"@a.txt", "*=@b.txt"}, {"@b.txt", "POSIX loader", "wildcard"}},
        RefusalCase{"a character Windows refuses",
                    {"A?B=@a.txt"},
                    {"@a.txt", "cannot be created on Windows"},
                    true},
        RefusalCase{"a device name", {"@a.txt", "nul.txt=@b.txt"}, {"@b.txt", "the device NUL"}, true},
        RefusalCase{"a serial port", {"Com3=@a.txt"}, {"@a.txt", "the device COM3"}, true},
        RefusalCase{"a trailing dot", {"README.=@a.txt"}, {"@a.txt", "ends in a dot"}, true},
        RefusalCase{"a control character", {"A\tB=@a.txt"}, {"@a.txt", "control character"}, true},
        RefusalCase{"261-byte name", {std::string(261, 'N') + "=@a.txt"}, {"@a.txt", "260 bytes"}},
        RefusalCase{"names differing in case",
                    {"@a.txt", "@b.txt", "@A.TXT"},
                    {"@A.TXT", "@a.txt", "ASCII case"}},
        RefusalCase{"a name given twice", {"X=@a.txt", "x=@b.txt"}, {"@b.txt", "already used"}},
        RefusalCase{"names differing in non-ASCII case for Windows",
                    {"\xC3\xA9.txt=@a.txt", "\xC3\x89.txt=@b.txt"},
                    {"@b.txt", "already used by", "@a.txt", "Windows compares names without regard to case"},
                    true},
        RefusalCase{"a console device", {"@a.txt", "CONOUT$=@b.txt"}, {"@b.txt", "the device CONOUT$"}, true},
        RefusalCase{"a clock device", {"clock$.txt=@a.txt"}, {"@a.txt", "the device CLOCK$"}, true},
        RefusalCase{"a port with a superscript digit", {"LPT\xC2\xB2=@a.txt"}, {"@a.txt", "the device LPT"}, true},
        RefusalCase{"entry named like a volume",
                    {"--volume-size", "32k", "@a.txt", "@b.txt", "@PACKAGE.V02"},
                    {"@PACKAGE.V02", "volume 2"}},
        RefusalCase{"missing file", {"@a.txt", "@nothing"}, {"@nothing", "No such file"}},
        RefusalCase{"a directory as the setup program",
                    {"@dir"},
                    {"@dir: the setup program is a directory: the setup program is a file"}},
        RefusalCase{"folders differing in ASCII case",
                    {"@a.txt", "DIR\\X=@a.txt", "dir\\Y=@b.txt"},
                    {"@b.txt", "folder \"dir\"", "is taken already"}},
        RefusalCase{"a folder met again",
                    {"@a.txt", "D\\X=@a.txt", "@b.txt", "D\\Y=@b.txt"},
                    {"@b.txt", "folder \"D\"", "the set has left it before", "give the files of a folder together"}},
        RefusalCase{"folders without the manifest",
                    {"--no-manifest", "@a.txt", "@dir"},
                    {"PACKAGE.EXE", "a set with folders carries the manifest"}},
        RefusalCase{"a named pipe", {"@a.txt", "@fifo"}, {"@fifo: the file is not a regular file"}},
        RefusalCase{"time past 2038", {"@a.txt", "@future"}, {"@future", "2147483648", "32-bit"}},
        RefusalCase{"one volume past 2^31",
                    {"--required", "0", "@huge1", "@huge2"},
                    {"PACKAGE.EXE", "below 2147483648", "--volume-size"}},
        RefusalCase{"file data past 2^31",
                    {"--required", "0", "@toolarge"},
                    {"@toolarge", "below 2147483648"}}),
    CaseName<RefusalCase>);

// ------------------------------------------------------------ required size

// --required takes 0 (no requirement) to 2147483646. The loader counts at
// most 2147483647 free bytes on a drive and needs more than the required
// size, so 2147483647 no drive passes; from 2147483648 on the field reads
// as negative, which skips the check.
TEST(CreateRequired, OnlySizesADriveCanPassAreTaken) {
    const struct {
        const char* value;
        int exitCode;
        const char* says;  // the reason of a refusal
    } cases[] = {
        {"0", 0, nullptr},
        {"2147483646", 0, nullptr},
        {"2147483647", 2,
         "--required 2147483647 can never be met: the loader counts at most 2147483647 free bytes on a "
         "drive and needs more than the required size (the largest usable value is 2147483646)"},
        {"2147483648", 2,
         "--required 2147483648 does not fit the field: the loader reads a value of 2147483648 or more as "
         "negative, which it takes for no requirement (the largest usable value is 2147483646)"},
        {"4294967295", 2, "--required 4294967295 does not fit the field"},
        {"-1", 2, "--required \"-1\" must be auto or a count of bytes from 0 (no requirement) to 2147483646"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Workspace ws;
        RunResult r = Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)), "--no-manifest", "--required", c.value,
                              ws.Put({"S", "#!/bin/sh\n", kJan1})});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.says == nullptr) {
            EXPECT_EQ(ReadFile(ws.Out("P.EXE")).substr(3000, 4),
                      Le32(static_cast<int32_t>(std::stoll(c.value))));
            RunResult verify = RunProgram({InstsetPath(), "verify", ws.Out("P.EXE")});
            EXPECT_EQ(verify.exitCode, 0) << verify.err;
            EXPECT_EQ(verify.err, "") << "no warning for a usable size";
            continue;
        }
        EXPECT_EQ(r.err.rfind(std::string("instset create: ") + c.says, 0), 0u) << r.err;
        EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
    }
}

// auto asks for more than 2147483646 only for a set of more than 2 GiB:
// the loader can check for no more, so the required size stops there with
// a warning. The plan is made without writing the (sparse) files.
TEST(CreateRequired, AutoStopsAtTheLargestSizeTheLoaderCanCheckFor) {
    const off_t gib = off_t{1} << 30;
    const struct {
        const char* what;
        off_t second;      // 4096 + 4096 for SETUP + 1 GiB + this, rounded up
        int32_t required;
        bool warned;
    } cases[] = {
        {"the largest auto size below", gib - 12288, 2147479552, false},
        {"one byte more", gib - 12287, 2147483646, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        for (auto [name, size] : {std::pair<const char*, off_t>{"first", gib}, {"second", c.second}}) {
            int fd = open(ws.In(name).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_EQ(ftruncate(fd, size), 0);
            close(fd);
        }
        instset_create::SetRequest request;
        request.output = ws.Out("P.EXE");
        request.stubPath = ws.Stub(Filler(3000));
        request.files = {{"", ws.Put({"SETUP", "#!/bin/sh\n", kJan1})}, {"", ws.In("first")}, {"", ws.In("second")}};
        request.volumeSize = uint64_t{3} << 29;  // 1.5 GiB: one file per volume
        std::vector<std::string> warnings;
        instset_create::SetPlan plan = instset_create::SetPlan::Make(request, &warnings);
        EXPECT_EQ(plan.required(), c.required);
        const std::string warning = ws.Out("P.EXE") + ": these files ask for a required size of " +
                                    std::to_string(int64_t{c.required} + 2) +
                                    " bytes, more than the loader can check for";
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                [&](const std::string& w) { return w.rfind(warning, 0) == 0; }),
                  c.warned ? 1 : 0)
            << ::testing::PrintToString(warnings);
    }
}

TEST(CreateRefusals, MissingStubAndMissingOutputDirectory) {
    Workspace ws;
    std::string setup = ws.Put({"S", "x", kJan1});
    RunResult noStub = Create({"-o", ws.Out("P.EXE"), "--stub", ws.In("nostub"), setup});
    EXPECT_EQ(noStub.exitCode, 1);
    EXPECT_NE(noStub.err.find(ws.In("nostub")), std::string::npos) << noStub.err;
    RunResult noDir = Create({"-o", ws.Out("sub/P.EXE"), "--stub", ws.Stub("s"), setup});
    EXPECT_EQ(noDir.exitCode, 1);
    EXPECT_NE(noDir.err.find(ws.Out("sub/P.EXE")), std::string::npos) << noDir.err;
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
}

TEST(CreateRefusals, VolumeNamedLikeTheProgramFile) {
    Workspace ws;
    std::vector<std::string> args{"-o",
                                  ws.Out("PACKAGE.v02"),
                                  "--stub",
                                  ws.Stub(Filler(3000)),
                                  "--volume-size",
                                  "8k",
                                  ws.Put({"A", Filler(5000), 1}),
                                  ws.Put({"B", Filler(5000), 1})};
    RunResult r = Create(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("program file itself"), std::string::npos) << r.err;
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
}

TEST(CreateRefusals, SourceDateEpochOutOfRange) {
    for (const char* epoch : {"2147483648", "-2147483649", "soon"}) {
        Workspace ws;
        RunResult r = CreateWithEpoch(
            epoch, {"-o", ws.Out("P.EXE"), "--stub", ws.Stub("s"), ws.Put({"S", "x", kJan1})});
        EXPECT_EQ(r.exitCode, 1) << epoch;
        EXPECT_NE(r.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << r.err;
        EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
    }
}

TEST(CreateRefusals, ExistingOutputOrVolumeIsKeptWithoutForce) {
    for (const char* existing : {"PACKAGE.EXE", "PACKAGE.V02"}) {
        Workspace ws;
        WriteFile(ws.Out(existing), "old");
        RunResult r =
            Create({"-o", ws.Out("PACKAGE.EXE"), "--stub", ws.Stub(Filler(3000)), "--volume-size",
                    "8k", ws.Put({"A", Filler(5000), 1}), ws.Put({"B", Filler(5000), 1})});
        EXPECT_EQ(r.exitCode, 1) << existing;
        EXPECT_NE(r.err.find(ws.Out(existing)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
        EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{existing});
        EXPECT_EQ(ReadFile(ws.Out(existing)), "old");
    }
}

TEST(CreateRefusals, WriteFailureLeavesNoTemporaries) {
    // A file-size limit makes the write fail half way through volume 1.
    Workspace ws;
    std::string big = ws.Put({"BIG", Filler(300000), kJan1});
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    RunResult r = Create({"-o", ws.Out("P.EXE"), "--stub", ws.Stub(Filler(3000)), big});
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
}

// Starts create on a large input with `ignored` (0 for none) ignored as by
// nohup, sends `signal` once its temporary has appeared, and returns the
// wait status.
int CreateInterrupted(const Workspace& ws, int signal, int ignored) {
    std::string big = ws.In("BIG");
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_EQ(ftruncate(fd, off_t{256} << 20), 0);  // sparse: cheap to make, slow to copy
    close(fd);
    // Interrupted once the temporary has appeared.
    return InterruptInstset({"create", "-o", ws.Out("P.EXE"), "--stub", ws.Stub("s"), "--required", "0", big},
                            ignored, [&] { return !ListDirectory(ws.Out()).empty(); }, signal);
}

TEST(CreateRefusals, InterruptRemovesTheTemporaries) {
    Workspace ws;
    int status = CreateInterrupted(ws, SIGTERM, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "create ended before the interrupt reached it";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});
}

TEST(CreateOutput, SignalIgnoredAtTheStartStaysIgnored) {
    Workspace ws;
    int status = CreateInterrupted(ws, SIGHUP, SIGHUP);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{"P.EXE"});
}

// ------------------------------------------------------------ usage

TEST(CreateUsage, WrongCallsExit2WithUsage) {
    Workspace ws;
    std::string stub = ws.Stub("s");
    std::string setup = ws.Put({"S", "x", kJan1});
    std::string out = ws.Out("P.EXE");
    const std::vector<std::vector<std::string>> calls = {
        {},
        {"--stub", stub, setup},
        {"-o", out, setup},
        {"-o", out, "--stub", stub},
        {"-o", out, "--stub", stub, "--bogus", setup},
        {"-o", out, "--stub", stub, "--volume-size", "2063", setup},
        {"-o", out, "--stub", stub, "--volume-size", "2G", setup},
        {"-o", out, "--stub", stub, "--volume-size", "12x", setup},
        {"-o", out, "--stub", stub, "--required", "-1", setup},
        {"-o", out, "--stub", stub, "--required", "2147483648", setup},
        {"-o", out, "--stub", stub, "--mtime", "2147483648", setup},
        {"-o", out, "--stub", stub, "--mtime", "-2147483649", setup},
        {"-o", out, "--stub", stub, "--mtime", "noon", setup},
        {"-o", out, "--stub", stub, setup, "--mtime"},
        {"-o", ws.Out() + "/", "--stub", stub, setup},
    };
    for (const auto& call : calls) {
        RunResult r = Create(call);
        std::string shown;
        for (const std::string& a : call) shown += a + " ";
        EXPECT_EQ(r.exitCode, 2) << shown;
        // One line naming what is wrong, then where the help is.
        EXPECT_EQ(r.err.rfind("instset create: ", 0), 0u) << shown << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - std::string("Try 'instset create --help'.\n").size() - 1)
            << shown << r.err;
        EXPECT_NE(r.err.find("\nTry 'instset create --help'.\n"), std::string::npos) << shown << r.err;
    }
    EXPECT_EQ(ListDirectory(ws.Out()), std::vector<std::string>{});

    // The names given are shown as text.
    RunResult named = Create({"-o", out, "--stub", stub, "\x1b[2J\n="});
    EXPECT_EQ(named.err.rfind("instset create: \"\\e[2J\\n=\" names no file after '='\n", 0), 0u) << named.err;

    RunResult help = Create({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.find("usage: instset create"), 0u);
}

// ------------------------------------------------------------ progress

// Runs create with standard error on a pseudo terminal; returns what it
// showed there.
std::string CreateOnTerminal(const std::vector<std::string>& args) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pty";
    // Opened before the fork, so the terminal has a user from the start.
    int s = open(ptsname(master), O_RDWR | O_NOCTTY);
    std::vector<std::string> argv{InstsetPath(), "create"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(s, 2);
        std::vector<char*> cargv;
        for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    close(s);
    std::string shown;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        shown.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return shown;
}

TEST(CreateProgress, LargeSetsShowProgressOnATerminalOnly) {
    Workspace ws;
    std::string big = ws.In("BIG");
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(ftruncate(fd, off_t{5} << 20), 0);
    close(fd);
    std::string shown = CreateOnTerminal({"-o", ws.Out("P.EXE"), "--stub", ws.Stub("s"), big});
    EXPECT_NE(shown.find("of 5.0 MiB"), std::string::npos) << shown;
    EXPECT_NE(shown.find("done in"), std::string::npos) << shown;

    RunResult quiet = Create({"-o", ws.Out("Q.EXE"), "--stub", ws.Stub("s"), ws.Put({"S", Script(10), kJan1}), big});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
