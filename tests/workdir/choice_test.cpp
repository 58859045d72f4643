// The work-directory choice: TEMP, the temporary drive, the prompt.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <functional>

#include "tests/workdir/workdir_fixture.h"

using namespace platform;

namespace workdir_test {
namespace {

class ChoiceTest : public WorkDirTest {
public:
    // Takes QBINST0 to QBINST19 below a host directory.
    void TakeAllNames(const std::string& hostDir) {
        for (int n = 0; n < 20; ++n) MakeDir(hostDir + "/QBINST" + std::to_string(n));
    }

    // One case of a table: the install set open, nErrno as an earlier step
    // of the run left it (55), then the case's set-up.
    void PrepareCase(const std::function<void(ChoiceTest*)>& setUp) {
        OpenInstallSet(kRequired);
        ctx_.nErrno = 55;
        setUp(this);
    }
    // The same in a fresh sandbox, for the next case of a loop.
    void StartCase(const std::function<void(ChoiceTest*)>& setUp) {
        TearDown();
        SetUp();
        PrepareCase(setUp);
    }
};

struct ChoiceCase {
    const char* name;
    std::function<void(ChoiceTest*)> setUp;
    std::vector<seams::DialogAction> prompt;  // the user's answers, if asked
    bool chosen;
    const char* workDir;
    int16_t status;
    size_t dialogs;  // prompts shown
    int16_t err = 55;  // nErrno afterwards; 55 is what the run had before
    size_t boxes = 0;  // messages the prompt showed
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// The case's name as a test name: its words joined by underscores.
std::string TestNameOf(const char* sentence) {
    std::string name;
    for (const char* p = sentence; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += *p;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

const std::string kLongTemp = "C:\\" + std::string(300, 'A');

const ChoiceCase kChoiceCases[] = {
    {"TEMP names a directory with room",
     [](ChoiceTest* t) {
         t->MakeDir(t->sandbox_->C("windows/temp"));
         t->temp_.Set("c:\\windows\\temp");
     },
     {}, true, "C:\\WINDOWS\\TEMP\\QBINST0", LS_OK, 0},
    {"TEMP unset: the temporary drive's root",
     [](ChoiceTest*) {}, {}, true, "T:\\QBINST0", LS_OK, 0},
    {"TEMP with a trailing backslash",
     [](ChoiceTest* t) {
         t->MakeDir(t->sandbox_->C("tmp"));
         t->temp_.Set("c:\\tmp\\");
     },
     {}, true, "C:\\TMP\\QBINST0", LS_OK, 0},
    {"QBINST0 to QBINST4 taken, QBINST2 a file",
     [](ChoiceTest* t) {
         for (int n : {0, 1, 3, 4}) t->MakeDir(t->sandbox_->T("QBINST" + std::to_string(n)));
         t->MakeFile(t->sandbox_->T("QBINST2"));
     },
     {}, true, "T:\\QBINST5", LS_OK, 0},
    {"TEMP empty: the prompt, not the temporary drive",
     [](ChoiceTest* t) { t->temp_.Set(""); },
     {seams::PressCancel()}, false, "", LS_CANCELLED, 1},
    {"TEMP names a file",
     [](ChoiceTest* t) {
         t->MakeFile(t->sandbox_->C("afile"));
         t->temp_.Set("C:\\AFILE");
     },
     {seams::TypeAndOk("C:\\")}, true, "C:\\QBINST0", LS_OK, 1},
    {"TEMP does not exist",
     [](ChoiceTest* t) { t->temp_.Set("C:\\NOWHERE"); },
     {seams::TypeAndOk("T:\\")}, true, "T:\\QBINST0", LS_OK, 1},
    {"TEMP longer than a path can be",
     [](ChoiceTest* t) { t->temp_.Set(kLongTemp); },
     {seams::TypeAndOk("C:\\")}, true, "C:\\QBINST0", LS_OK, 1},
    {"TEMP on a full drive",
     [](ChoiceTest*) { seams::SetDriveFreeBytes(kDriveT, 10); },
     {seams::TypeAndOk("C:\\")}, true, "C:\\QBINST0", LS_OK, 1},
    {"all twenty taken, then the prompt",
     [](ChoiceTest* t) {
         t->TakeAllNames(t->sandbox_->T());
         t->MakeDir(t->sandbox_->C("other"));
     },
     {seams::TypeAndOk("c:\\other")}, true, "c:\\other\\QBINST0", LS_OK, 1, EEXIST},
    {"prompt cancelled",
     [](ChoiceTest* t) { t->TakeAllNames(t->sandbox_->T()); },
     {seams::PressCancel()}, false, "", LS_CANCELLED, 1, EEXIST},
    {"the temporary drive's root refuses the work directory",
     [](ChoiceTest*) { seams::FailCall(seams::Op::MakeDirectory, 1, EROFS); },
     {seams::TypeAndOk("C:\\")}, true, "C:\\QBINST0", LS_OK, 1, EROFS},
    {"TEMP refuses it, then the prompt's answer too, then cancelled",
     [](ChoiceTest* t) {
         t->MakeDir(t->sandbox_->C("tmp"));
         t->temp_.Set("C:\\TMP");
         seams::FailFrom(seams::Op::MakeDirectory, 1, EACCES);
     },
     {seams::TypeAndOk("C:\\"), seams::PressCancel()}, false, "", LS_CANCELLED, 1, EACCES, 1},
    {"TEMP names a directory others can write to",
     [](ChoiceTest* t) {
         t->MakeDir(t->sandbox_->C("open"));
         chmod(t->sandbox_->C("open").c_str(), 0777);
         t->temp_.Set("C:\\OPEN");
     },
     {seams::TypeAndOk("C:\\")}, true, "C:\\QBINST0", LS_OK, 1},
    {"TEMP below a directory others can write to",
     [](ChoiceTest* t) {
         t->MakeDir(t->sandbox_->C("open"));
         t->MakeDir(t->sandbox_->C("open/mine"));
         chmod(t->sandbox_->C("open").c_str(), 0777);
         t->temp_.Set("C:\\OPEN\\MINE");
     },
     {seams::TypeAndOk("C:\\")}, true, "C:\\QBINST0", LS_OK, 1},
    {"TEMP names a directory with the sticky bit",
     [](ChoiceTest* t) {
         t->MakeDir(t->sandbox_->C("shared"));
         chmod(t->sandbox_->C("shared").c_str(), 01777);
         t->temp_.Set("C:\\SHARED");
     },
     {}, true, "C:\\SHARED\\QBINST0", LS_OK, 0},
    {"the temporary drive's root writable by others",
     [](ChoiceTest* t) { chmod(t->sandbox_->T().c_str(), 0777); },
     {seams::TypeAndOk("C:\\")}, true, "C:\\QBINST0", LS_OK, 1},
    {"TEMP names a directory the host has in two cases",
     [](ChoiceTest* t) {
         t->MakeDir(t->sandbox_->C("vic"));
         t->MakeDir(t->sandbox_->C("VIC"));
         t->temp_.Set("c:\\vic");  // upper-cased as it is read
     },
     {seams::TypeAndOk("C:\\")}, true, "C:\\QBINST0", LS_OK, 1},
    {"TEMP names a directory in another case",
     [](ChoiceTest* t) {
         t->MakeDir(t->sandbox_->C("vic"));
         t->temp_.Set("c:\\vic");
     },
     {}, true, "C:\\VIC\\QBINST0", LS_OK, 0},
    {"a path that would not fit below the accepted directory",
     [](ChoiceTest* t) {
         t->TakeAllNames(t->sandbox_->T());
         std::string deep = t->sandbox_->C();
         std::string dos = "C:";
         // 3 x (1 + 80) characters: 245 in all, no room for "\QBINST0".
         for (int i = 0; i < 3; ++i) {
             std::string part(80, static_cast<char>('a' + i));
             deep += "/" + part;
             dos += "\\" + part;
             t->MakeDir(deep);
         }
         dos += "\\" + std::string(8, 'x');
         t->MakeDir(deep + "/" + std::string(8, 'x'));
         seams::ScriptDialog({seams::TypeAndOk(dos)});
     },
     {}, false, nullptr, LS_CANCELLED, 1, ENAMETOOLONG, 1},
};

class ChoiceTable : public ChoiceTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTable, ChoosesTheWorkDirectory) {
    const ChoiceCase& c = GetParam();
    PrepareCase(c.setUp);
    if (!c.prompt.empty()) seams::ScriptDialog(c.prompt);
    EXPECT_EQ(ChooseWorkDir(&ctx_), c.chosen);
    if (c.workDir != nullptr) {
        EXPECT_STREQ(ctx_.szWorkDir, c.workDir);
    }
    EXPECT_EQ(ctx_.nStatus, c.status);
    EXPECT_EQ(ctx_.nErrno, c.err);
    EXPECT_EQ(Dialogs().size(), c.dialogs);
    // The automatic attempt fails silently; the prompt says why an
    // accepted parent refused the work directory.
    EXPECT_EQ(Boxes().size(), c.boxes);
    // The work directory chosen is made, and only then.
    EXPECT_EQ(ctx_.fWorkDirMade, c.chosen ? 1 : 0);
    if (c.chosen) {
        EXPECT_TRUE(PathExists(ctx_.szWorkDir, true));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChoiceTable, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& p) { return TestNameOf(p.param.name); });

// The work directory is made only where the set's longest file name still
// fits behind it in the extraction's 259-character output path: a parent
// too deep for it is one where the work directory cannot be made. The
// name that counts is the longest of volume 1, wherever it stands; the
// volume's own file and its link to the next are no names in the work
// directory.
TEST_F(ChoiceTest, WorkDirectoryLeavesRoomForTheLongestName) {
    // C:\ and 100 letters: 103 characters, C:\DEEP...\QBINST0 111, so
    // 147 characters still fit behind it and 148 do not.
    const std::string deepDos = "C:\\" + std::string(100, 'D');
    const struct {
        const char* name;
        int longest;          // the long name's length
        bool linkAfter;       // the long name is a link's, after the files
        bool tempTaken;       // the deep TEMP holds the work directory
    } cases[] = {
        {"the longest name just fits", 147, false, true},
        {"one character more", 148, false, false},
        {"the long name is the last file", 148, false, false},
        {"a link's long name does not count", 200, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        MakeDir(sandbox_->C(std::string(100, 'D')));
        temp_.Set(deepDos);
        std::string entries = testing_support::FileEntry("SETUP.EXE", "setup", 0);
        std::string longName(static_cast<size_t>(c.longest), 'n');
        if (c.linkAfter) {
            entries += testing_support::LinkEntry(longName);
        } else {
            if (std::string(c.name).find("last") == std::string::npos)
                entries = testing_support::FileEntry(longName, "long", 0) + entries;
            else
                entries += testing_support::FileEntry(longName, "long", 0);
        }
        OpenInstallSet(testing_support::Volume1(Stub(), kRequired, entries));
        seams::ScriptDialog({seams::TypeAndOk(deepDos), seams::TypeAndOk("C:\\")});
        EXPECT_TRUE(ChooseWorkDir(&ctx_));
        EXPECT_EQ(ctx_.nLongestName, c.linkAfter ? 9 : c.longest);
        if (c.tempTaken) {
            EXPECT_EQ(std::string(ctx_.szWorkDir), deepDos + "\\QBINST0");
            EXPECT_TRUE(Dialogs().empty());
            continue;
        }
        // TEMP is passed over silently; the same folder typed at the
        // prompt is named with the reason, and the prompt asks again.
        EXPECT_STREQ(ctx_.szWorkDir, "C:\\QBINST0");
        EXPECT_FALSE(testing_support::FileExists(sandbox_->C(std::string(100, 'D') + "/QBINST0")));
        ASSERT_EQ(Dialogs().size(), 1u);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "The temporary directory needed to hold the\ninstallation files could not be "
                                   "created in\n" + testing_support::HostPathOf(deepDos) + "\n" +
                                   std::strerror(ENAMETOOLONG));
        // The volume still stands where the free-space check reads.
        EXPECT_EQ(ctx_.lRequired, kRequired);
    }
}

// TEMP naming another user's directory, or one below it: the automatic
// choice does not take it, whatever its mode, and the user is asked.
TEST_F(ChoiceTest, AnotherUsersDirectoryIsNotTaken) {
    std::string why = testing_support::WhyNoOtherUser();
    if (!why.empty()) GTEST_SKIP() << why;
    const struct {
        const char* temp;
        mode_t mode;
    } cases[] = {{"C:\\THEIRS", 0700}, {"C:\\THEIRS", 0755}, {"C:\\THEIRS", 01777}, {"C:\\THEIRS\\MINE", 0755}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.temp) + " " + std::to_string(c.mode));
        TearDown();
        SetUp();
        MakeDir(sandbox_->C("theirs"));
        MakeDir(sandbox_->C("theirs/mine"));
        ASSERT_EQ(chmod(sandbox_->C("theirs").c_str(), c.mode), 0);
        ASSERT_EQ(chown(sandbox_->C("theirs").c_str(), testing_support::kOtherUser, testing_support::kOtherUser), 0);
        temp_.Set(c.temp);
        OpenInstallSet(kRequired);
        seams::ScriptDialog({seams::TypeAndOk("C:\\")});
        EXPECT_TRUE(ChooseWorkDir(&ctx_));
        EXPECT_STREQ(ctx_.szWorkDir, "C:\\QBINST0");
        EXPECT_EQ(Dialogs().size(), 1u);
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(ChoiceTest, PromptOpensWithTheWindowsDirectoryNotTemp) {
    TakeAllNames(sandbox_->T());
    OpenInstallSet(kRequired);
    seams::ScriptDialog({seams::PressOk()});
    EXPECT_TRUE(ChooseWorkDir(&ctx_));
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].initialText, "C:\\WINDOWS");
    EXPECT_STREQ(ctx_.szWorkDir, "C:\\WINDOWS\\QBINST0");
}

// A parent where the work directory cannot be made leaves the user a way
// on: the prompt names it and the reason, and asks again.
TEST_F(ChoiceTest, PromptAsksAgainAfterAParentThatRefuses) {
    TakeAllNames(sandbox_->T());
    TakeAllNames(sandbox_->C());
    MakeDir(sandbox_->C("data"));
    OpenInstallSet(kRequired);
    seams::ScriptDialog({seams::TypeAndOk("C:\\"), seams::TypeAndOk("C:\\DATA")});
    EXPECT_TRUE(ChooseWorkDir(&ctx_));
    EXPECT_STREQ(ctx_.szWorkDir, "C:\\DATA\\QBINST0");
    EXPECT_EQ(ctx_.nStatus, LS_OK);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, std::string("The temporary directory needed to hold the\ninstallation files could not "
                                           "be created in\n") + sandbox_->C() + "\n" + std::strerror(EEXIST));
    EXPECT_TRUE(Boxes()[0].owned);
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].focusOnEditAfter, std::vector<bool>{true});
}

// Where nobody can be asked, a parent that refused the work directory is
// the report, with its reason; a parent that was not there stays silent.
TEST_F(ChoiceTest, PromptThatCannotBeShown) {
    const struct {
        const char* name;
        std::function<void(ChoiceTest*)> setUp;
        int16_t status;
        int16_t err;
        const char* report;
    } cases[] = {
        // The parent is named as the host path of T:\.
        {"all twenty taken", [](ChoiceTest* t) { t->TakeAllNames(t->sandbox_->T()); }, LS_ERR_WORKDIR, EEXIST,
         "T"},
        {"read-only", [](ChoiceTest*) { seams::FailCall(seams::Op::MakeDirectory, 1, EROFS); }, LS_ERR_WORKDIR, EROFS,
         "T"},
        {"TEMP not there", [](ChoiceTest* t) { t->temp_.Set("C:\\NOWHERE"); }, LS_CANCELLED, 55, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase(c.setUp);
        seams::FailDialogCreation();
        EXPECT_FALSE(ChooseWorkDir(&ctx_));
        EXPECT_EQ(ctx_.nStatus, c.status);
        EXPECT_EQ(ctx_.nErrno, c.err);
        EXPECT_EQ(ctx_.fWorkDirMade, 0);
        EXPECT_TRUE(Boxes().empty());
        char text[256];
        ComposeReport(&ctx_, text, sizeof text);
        if (c.report == nullptr) {
            EXPECT_STREQ(text, "");
        } else {
            EXPECT_EQ(std::string(text), std::string("The temporary directory needed to hold the\ninstallation files "
                                                     "could not be created in\n") +
                                             sandbox_->T() + "\n" + std::strerror(c.err));
        }
    }
}

TEST_F(ChoiceTest, CutFieldEndsTheChoiceWithoutThePrompt) {
    MakeDir(sandbox_->C("windows/temp"));
    temp_.Set("C:\\WINDOWS\\TEMP");
    OpenCutInstallSet();
    seams::ScriptDialog({seams::TypeAndOk("C:\\")});
    EXPECT_FALSE(ChooseWorkDir(&ctx_));
    // The set is damaged: no directory can help, the report is the run's.
    EXPECT_EQ(ctx_.nStatus, LS_ERR_READ);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ChoiceTest, MakeUniqueWorkDirLeavesAFullParentAlone) {
    TakeAllNames(sandbox_->C());
    std::strcpy(ctx_.szWorkDir, "C:\\");
    EXPECT_FALSE(MakeUniqueWorkDir(&ctx_));
    EXPECT_STREQ(ctx_.szWorkDir, "C:\\");
    EXPECT_EQ(ctx_.nErrno, EEXIST);
    EXPECT_STREQ(ctx_.lpszErrObject, "C:\\");
    EXPECT_EQ(ctx_.nStatus, LS_OK);
    ASSERT_EQ(rmdir(sandbox_->C("QBINST19").c_str()), 0);
    EXPECT_TRUE(MakeUniqueWorkDir(&ctx_));
    EXPECT_STREQ(ctx_.szWorkDir, "C:\\QBINST19");
    EXPECT_TRUE(PathExists("C:\\QBINST19", true));
}

// A name someone else makes between the look and the creation is passed
// over like one that was there before.
TEST_F(ChoiceTest, MakeUniqueWorkDirPassesOverANameMadeMeanwhile) {
    std::strcpy(ctx_.szWorkDir, "C:\\");
    const std::string planted = sandbox_->C("QBINST0");
    seams::BeforeCall(seams::Op::MakeDirectory, [&] {
        if (!testing_support::FileExists(planted)) mkdir(planted.c_str(), 0777);
    });
    EXPECT_TRUE(MakeUniqueWorkDir(&ctx_));
    EXPECT_STREQ(ctx_.szWorkDir, "C:\\QBINST1");
}

}  // namespace
}  // namespace workdir_test
