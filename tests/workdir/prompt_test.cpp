// The directory prompt, run through its real dialog procedure with the
// user's answers scripted at the platform seam.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "res/loaderdir.h"
#include "tests/workdir/workdir_fixture.h"

using namespace platform;

namespace workdir_test {
namespace {

const char kInvalidDir[] = "You must specify an existing, valid directory";

// Dialog procedures that look at the dialog from inside.
std::string seenText;
BOOL ReadTextProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && wParam == IDOK) {
        char buffer[260];
        int n = GetDlgItemText(dlg, IDC_WORKDIR, buffer, sizeof buffer);
        seenText = std::string(buffer) + "|" + std::to_string(n);
        EndDialog(dlg, IDOK);
        return 1;
    }
    return 0;
}

int editOffset[4];
BOOL PlaceProc(HWND dlg, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return 0;
    RECT before, after, dialog;
    GetWindowRect(GetDlgItem(dlg, IDC_WORKDIR), &before);
    CenterDialog(dlg);
    GetWindowRect(GetDlgItem(dlg, IDC_WORKDIR), &after);
    GetWindowRect(dlg, &dialog);
    editOffset[0] = after.left - dialog.left;
    editOffset[1] = after.top - dialog.top;
    editOffset[2] = after.right - after.left;
    editOffset[3] = before.left;
    EndDialog(dlg, IDOK);
    return 1;
}

class PromptTest : public WorkDirTest {
public:
    void SetUp() override {
        WorkDirTest::SetUp();
        OpenInstallSet(kRequired);
        MakeDir(sandbox_->C("data"));
        MakeFile(sandbox_->C("afile"));
        // The hidden main window: at the origin, no size.
        hwndMain = seams::CreateTestWindow(0, 0, 0, 0);
        std::strcpy(ctx_.szWorkDir, "T:\\LEFT\\BY\\THE\\AUTOMATIC\\CHOICE");
    }
};

TEST_F(PromptTest, RefusesWhatIsNoDirectoryAndKeepsTheText) {
    seams::ScriptDialog({seams::TypeAndOk(""), seams::TypeAndOk("C:\\AFILE"),
                         seams::TypeAndOk("C:\\NOWHERE"), seams::TypeAndOk("C:"),
                         seams::TypeAndOk("C:\\DAT?"), seams::PressOk(), seams::PressCancel()});
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_CANCELLED);
    ASSERT_EQ(Dialogs().size(), 1u);
    const seams::ShownDialog& d = Dialogs()[0];
    EXPECT_EQ(d.templateName, "LOADERDIR");
    EXPECT_TRUE(d.owned);
    EXPECT_EQ(d.initialText, "C:\\WINDOWS");
    EXPECT_TRUE(d.initialFocusOnEdit);
    // Each refused OK leaves the dialog open with the text as typed and the
    // focus back in the edit field.
    EXPECT_EQ(d.textAtAction, (std::vector<std::string>{"", "C:\\AFILE", "C:\\NOWHERE", "C:",
                                                        "C:\\DAT?", "C:\\DAT?", "C:\\DAT?"}));
    EXPECT_EQ(d.focusOnEditAfter, std::vector<bool>(6, true));
    ASSERT_EQ(Boxes().size(), 6u);
    for (const seams::ShownMessageBox& box : Boxes()) {
        EXPECT_EQ(box.text, kInvalidDir);
        EXPECT_TRUE(box.owned);
        EXPECT_EQ(box.caption, testing_support::kLoaderCaption);
        EXPECT_EQ(box.style, MB_OK | MB_ICONEXCLAMATION);
    }
    EXPECT_EQ(d.result, IDCANCEL);
    EXPECT_STREQ(ctx_.szWorkDir, "");
    // The space check never ran: the field is still unread.
    EXPECT_EQ(ctx_.lRequired, 0);
}

TEST_F(PromptTest, AcceptsADirectoryWithRoom) {
    for (const char* typed : {"C:\\DATA", "c:\\data", "C:\\", "T:\\", "C:\\windows"}) {
        SCOPED_TRACE(typed);
        TearDown();
        SetUp();
        seams::ScriptDialog({seams::TypeAndOk(typed)});
        EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_CONFIRMED);
        // The work directory is made below the parent as typed.
        char made[kPathCapacity];
        JoinPath(made, kPathCapacity, typed, "QBINST0");
        EXPECT_STREQ(ctx_.szWorkDir, made);
        EXPECT_TRUE(PathExists(made, true));
        EXPECT_EQ(ctx_.fWorkDirMade, 1);
        EXPECT_EQ(lpszPromptDir, ctx_.szWorkDir);
        ASSERT_EQ(Dialogs().size(), 1u);
        EXPECT_EQ(Dialogs()[0].result, IDOK);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(ctx_.lRequired, kRequired);
    }
}

// A directory that another user can change is no place for the work
// directory: refused as an invalid one, and the prompt stays open. So is a
// name that the host has in two cases (the field is in upper case, so
// c:\vic arrives as C:\VIC).
TEST_F(PromptTest, RefusesADirectoryOtherUsersCanChange) {
    bool asRoot = testing_support::WhyNoOtherUser().empty();
    for (const char* d : {"open", "open/inner", "group", "sticky", "vic", "VIC", "theirs"}) MakeDir(sandbox_->C(d));
    ASSERT_EQ(chmod(sandbox_->C("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(sandbox_->C("group").c_str(), 0775), 0);
    ASSERT_EQ(chmod(sandbox_->C("sticky").c_str(), 01777), 0);
    std::vector<seams::DialogAction> typed = {seams::TypeAndOk("C:\\OPEN"), seams::TypeAndOk("C:\\OPEN\\INNER"),
                                              seams::TypeAndOk("C:\\GROUP"), seams::TypeAndOk("C:\\VIC")};
    if (asRoot) {
        ASSERT_EQ(chown(sandbox_->C("theirs").c_str(), testing_support::kOtherUser, testing_support::kOtherUser), 0);
        typed.push_back(seams::TypeAndOk("C:\\THEIRS"));
    }
    typed.push_back(seams::TypeAndOk("C:\\STICKY"));
    seams::ScriptDialog(typed);
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_CONFIRMED);
    EXPECT_STREQ(ctx_.szWorkDir, "C:\\STICKY\\QBINST0");
    ASSERT_EQ(Boxes().size(), typed.size() - 1);
    for (const seams::ShownMessageBox& box : Boxes()) {
        EXPECT_EQ(box.text, kInvalidDir);
        EXPECT_TRUE(box.owned);
    }
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].focusOnEditAfter, std::vector<bool>(typed.size() - 1, true));
    EXPECT_EQ(Dialogs()[0].result, IDOK);
    if (!asRoot) GTEST_SKIP() << "another user's directory: " << testing_support::WhyNoOtherUser();
}

TEST_F(PromptTest, DriveWithoutRoomShowsTheSpaceMessage) {
    seams::SetDriveFreeBytes(kDriveT, kRequired);
    seams::ScriptDialog({seams::TypeAndOk("T:\\"), seams::TypeAndOk("C:\\DATA")});
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_CONFIRMED);
    ASSERT_EQ(Boxes().size(), 1u);
    // Owned by the prompt, which cannot be used while it shows.
    EXPECT_TRUE(Boxes()[0].owned);
    EXPECT_NE(Boxes()[0].text.find("\nInstallation requires 6000000 bytes\n"), std::string::npos);
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].focusOnEditAfter, std::vector<bool>{true});
    EXPECT_STREQ(ctx_.szWorkDir, "C:\\DATA\\QBINST0");
}

TEST_F(PromptTest, CutFieldEndsThePrompt) {
    EndReading();  // a fresh record
    OpenCutInstallSet();
    seams::ScriptDialog({seams::TypeAndOk("C:\\DATA"), seams::TypeAndOk("C:\\DATA")});
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_CANCELLED);
    // No space message and no second chance: the set is damaged.
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].result, IDCANCEL);
    EXPECT_EQ(ctx_.nStatus, LS_ERR_READ);
    EXPECT_STREQ(ctx_.szWorkDir, "");
}

TEST_F(PromptTest, LongTextIsReadAsItsFirst259Characters) {
    // C:\QQ...Q\ is 259 characters and an existing directory; what is
    // typed after it is never seen.
    std::string dir(255, 'Q');
    MakeDir(sandbox_->C(dir));
    std::string first259 = "C:\\" + dir + "\\";
    seams::ScriptDialog({seams::TypeAndOk(first259 + "NOT\\THERE")});
    // That directory passes every look, but no work directory fits below
    // it: the prompt says so and asks again (the script then ends: Cancel).
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_CANCELLED);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "The temporary directory needed to hold the\ninstallation files could not be created in\n" +
                                   testing_support::HostPathOf(first259) + "\n" + std::strerror(ENAMETOOLONG));
    EXPECT_TRUE(Boxes()[0].owned);
}

TEST_F(PromptTest, GetDlgItemTextNeverCutsACharacter) {
    const std::string q258(258, 'Q');
    const struct {
        std::string typed;
        std::string read;
    } cases[] = {
        {std::string(300, 'Q'), std::string(259, 'Q') + "|259"},
        {q258 + "\xC3\xA4", q258 + "|258"},  // the a-umlaut would need bytes 259 and 260
        {std::string(257, 'Q') + "\xC3\xA4", std::string(257, 'Q') + "\xC3\xA4|259"},
        {"", "|0"},
    };
    for (const auto& c : cases) {
        seams::ScriptDialog({seams::TypeAndOk(c.typed)});
        EXPECT_EQ(DialogBoxParam(hInst, LOADERDIR_NAME, hwndMain, ReadTextProc, 0), IDOK);
        EXPECT_EQ(seenText, c.read);
    }
}

TEST_F(PromptTest, CancelEmptiesTheBuffer) {
    seams::ScriptDialog({seams::TypeAndOk("C:\\DATA\\"), seams::PressCancel()});
    // A trailing backslash after a directory name is still the directory:
    // OK is accepted before the Cancel is reached.
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_CONFIRMED);
    EXPECT_STREQ(ctx_.szWorkDir, "C:\\DATA\\QBINST0");
    seams::ScriptDialog({seams::PressCancel()});
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_CANCELLED);
    EXPECT_STREQ(ctx_.szWorkDir, "");
    EXPECT_EQ(Dialogs().back().result, IDCANCEL);
    // A script that runs out is the end of the input: Cancel.
    std::strcpy(ctx_.szWorkDir, "X");
    seams::ScriptDialog({});
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_CANCELLED);
    EXPECT_STREQ(ctx_.szWorkDir, "");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PromptTest, NothingIsShownWithoutAProcedureInstanceOrDialog) {
    seams::FailProcInstance();
    seams::ScriptDialog({seams::TypeAndOk("C:\\DATA")});
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_UNAVAILABLE);
    EXPECT_TRUE(Dialogs().empty());
    seams::FailDialogCreation();
    EXPECT_EQ(PromptForWorkDir(&ctx_), PROMPT_UNAVAILABLE);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ctx_.nStatus, LS_OK);  // the choice records the cancel, not the prompt
}

TEST_F(PromptTest, WithoutATerminalTheDialogCannotBeCreated) {
    int savedStdin = dup(STDIN_FILENO);
    int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    dup2(devNull, STDIN_FILENO);
    close(devNull);
    testing::internal::CaptureStderr();
    int result = DialogBoxParam(hInst, LOADERDIR_NAME, hwndMain, GETDIRDLGPROC,
                                reinterpret_cast<LPARAM>(ctx_.szWorkDir));
    std::string err = testing::internal::GetCapturedStderr();
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("terminal"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // Never opened: the buffer is as the automatic choice left it.
    EXPECT_STREQ(ctx_.szWorkDir, "T:\\LEFT\\BY\\THE\\AUTOMATIC\\CHOICE");
}

// Where the prompt lands, by screen and owner.
TEST_F(PromptTest, CenterDialogPlacesThePrompt) {
    struct PlaceCase {
        const char* name;
        int screenWidth, screenHeight;
        bool owner;
        RECT ownerRect;
        int x, y;
    };
    const PlaceCase cases[] = {
        {"hidden main window at the origin", 640, 480, true, {0, 0, 0, 0}, 178, 152},
        {"no owner", 640, 480, false, {0, 0, 0, 0}, 178, 152},
        {"larger screen", 1024, 768, true, {0, 0, 0, 0}, 370, 296},
        {"over an owner it fits in", 640, 480, true, {100, 50, 600, 450}, 208, 162},
        {"owner too far right", 640, 480, true, {400, 50, 900, 450}, 178, 152},
        {"owner too low", 640, 480, true, {100, 300, 600, 700}, 178, 152},
        {"owner exactly at the screen's edge", 640, 480, true, {357, 304, 640, 480}, 357, 304},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        seams::SetScreenSize(c.screenWidth, c.screenHeight);
        hwndMain = c.owner ? seams::CreateTestWindow(c.ownerRect.left, c.ownerRect.top,
                                                     c.ownerRect.right - c.ownerRect.left,
                                                     c.ownerRect.bottom - c.ownerRect.top)
                           : nullptr;
        seams::ScriptDialog({seams::PressCancel()});
        PromptForWorkDir(&ctx_);
        const RECT& r = Dialogs().back().rect;
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, 283);
        EXPECT_EQ(r.bottom - r.top, 176);
    }
}

TEST_F(PromptTest, CenterDialogMovesTheControlsAlongAndIgnoresAStaleOwner) {
    HWND stale = seams::CreateTestWindow(100, 50, 500, 400);
    seams::ResetDialogs();  // the owner is destroyed; its handle names no window
    EXPECT_FALSE(IsWindow(stale));
    hwndMain = stale;
    seams::ScriptDialog({});
    EXPECT_EQ(DialogBoxParam(hInst, LOADERDIR_NAME, hwndMain, PlaceProc, 0), IDOK);
    // The edit field (20, 56 units) sits 1 + 30 pixels right of the
    // dialog's left edge and 1 + 18 + 84 below its top, wherever the
    // dialog moved; 145 units are 218 pixels.
    EXPECT_EQ(editOffset[0], 31);
    EXPECT_EQ(editOffset[1], 103);
    EXPECT_EQ(editOffset[2], 218);
    EXPECT_EQ(editOffset[3], 31);  // before the move the dialog was at 0, 0
    RECT none = {1, 2, 3, 4};
    GetWindowRect(stale, &none);
    EXPECT_EQ(none.right, 0);
}

}  // namespace
}  // namespace workdir_test
