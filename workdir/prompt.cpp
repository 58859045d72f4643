// The directory prompt: the dialog LOADERDIR asks for a parent directory
// and accepts only one that exists, that no other user can change, whose
// drive has room, and where the work directory can be made; it makes it.
#include <cerrno>

#include "workdir/loaderdir_ids.h"
#include "workdir/workdir.h"

using namespace platform;

char* lpszPromptDir = nullptr;

namespace {

const char kInvalidDirText[] = "You must specify an existing, valid directory";
// The dialog's text and the Windows directory come in Windows path
// buffers: one character fewer than szWorkDir holds.
const int kPromptCapacity = kWindowsPathBuffer;

// The record the open prompt checks the drive space for.
LoaderContext* pPromptContext = nullptr;

void FocusEditField(HWND hDlg) { SetFocus(GetDlgItem(hDlg, IDC_WORKDIR)); }

}  // namespace

PromptOutcome PromptForWorkDir(LoaderContext* ctx) {
    DLGPROC lpProc = MakeProcInstance(GETDIRDLGPROC, hInst);
    if (lpProc == nullptr) return PROMPT_UNAVAILABLE;
    pPromptContext = ctx;
    int result = DialogBoxParam(hInst, LOADERDIR_NAME, hwndMain, lpProc,
                                reinterpret_cast<LPARAM>(ctx->szWorkDir));
    FreeProcInstance(lpProc);
    pPromptContext = nullptr;
    if (result == IDOK) return PROMPT_CONFIRMED;
    if (result != -1) return PROMPT_CANCELLED;
    // Never shown: szWorkDir still names the parent that was tried.
    ShowNoRoomWhereNobodyIsAsked(ctx);
    return PROMPT_UNAVAILABLE;
}

BOOL GETDIRDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            lpszPromptDir = reinterpret_cast<char*>(lParam);
            GetWindowsDirectory(lpszPromptDir, kPromptCapacity);
            SetDlgItemText(hDlg, IDC_WORKDIR, lpszPromptDir);
            CenterDialog(hDlg);
            if (pPromptContext != nullptr) {
                // Why the temporary directory is not used, where nothing
                // else would say it.
                char note[kPathCapacity + 256];
                if (TakePromptNote(pPromptContext, note, sizeof note) > 0)
                    MessageBox(hDlg, note, kCaption, MB_OK | MB_ICONEXCLAMATION);
            }
            return 1;  // the focus goes to the edit field

        case WM_COMMAND:
            if (wParam == IDOK) {
                // Nothing is trimmed or completed; the platform resolves the
                // text to the path it names (on Windows its full path),
                // which the work directory and the setup program's command
                // line then use, or says why it names no usable folder.
                GetDlgItemText(hDlg, IDC_WORKDIR, lpszPromptDir, kPromptCapacity);
                if (!ResolveTypedPath(lpszPromptDir, kPromptCapacity)) {
                    char text[kPathCapacity + 256];  // the whole path and the reason
                    ComposeWorkDirText(text, sizeof text, lpszPromptDir, static_cast<int16_t>(errno));
                    MessageBox(hDlg, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
                    FocusEditField(hDlg);
                    return 1;
                }
                // A directory that another user can change is no valid one
                // for the work directory.
                if (!PathExists(lpszPromptDir, true) || !IsPrivateParent(lpszPromptDir)) {
                    MessageBox(hDlg, kInvalidDirText, kCaption, MB_OK | MB_ICONEXCLAMATION);
                    FocusEditField(hDlg);
                    return 1;
                }
                if (!CheckDiskSpace(pPromptContext)) {
                    // The install set's required size cannot be read: no
                    // directory can help, the prompt ends and the run with it.
                    if (pPromptContext->nStatus != LS_OK) {
                        lpszPromptDir[0] = '\0';
                        EndDialog(hDlg, IDCANCEL);
                        return 1;
                    }
                    ShowNoSpaceMessage(hDlg, pPromptContext->lRequired);
                    FocusEditField(hDlg);
                    return 1;
                }
                // The work directory is made here, so that a parent which
                // refuses it (read-only, not writable for this user, all
                // names taken) leaves the user a way on: another answer.
                if (!MakeUniqueWorkDir(pPromptContext)) {
                    char text[kPathCapacity + 128];  // the whole parent and the reason
                    ComposeWorkDirText(text, sizeof text, pPromptContext->lpszErrObject, pPromptContext->nErrno);
                    MessageBox(hDlg, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
                    FocusEditField(hDlg);
                    return 1;
                }
                EndDialog(hDlg, IDOK);
                return 1;
            }
            if (wParam == IDCANCEL) {
                lpszPromptDir[0] = '\0';
                EndDialog(hDlg, IDCANCEL);
                return 1;
            }
            return 0;

        default:
            return 0;
    }
}

void CenterDialog(HWND hDlg) {
    int16_t screenWidth = static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN));
    int16_t screenHeight = static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN));

    HWND hOwner = reinterpret_cast<HWND>(GetWindowWord(hDlg, GWW_HWNDPARENT));
    bool haveOwner = IsWindow(hOwner) != 0;
    RECT owner = {0, 0, 0, 0};
    if (haveOwner) GetWindowRect(hOwner, &owner);

    RECT dialog = {0, 0, 0, 0};
    GetWindowRect(hDlg, &dialog);
    int16_t width = static_cast<int16_t>(dialog.right - dialog.left);
    int16_t height = static_cast<int16_t>(dialog.bottom - dialog.top);

    // Signed 16-bit arithmetic, the division truncating toward zero.
    int16_t x = 0;
    int16_t y = 0;
    if (haveOwner) {
        int16_t ownerWidth = static_cast<int16_t>(owner.right - owner.left);
        int16_t ownerHeight = static_cast<int16_t>(owner.bottom - owner.top);
        x = static_cast<int16_t>(static_cast<int16_t>(ownerWidth - width) / 2 + owner.left);
        y = static_cast<int16_t>(static_cast<int16_t>(ownerHeight - height) / 2 + owner.top);
    }
    if (!haveOwner || x < 0 || y < 0 || x + width > screenWidth || y + height > screenHeight) {
        x = static_cast<int16_t>(static_cast<int16_t>(screenWidth - width) / 2);
        y = static_cast<int16_t>(static_cast<int16_t>(screenHeight - height) / 2);
    }
    MoveWindow(hDlg, x, y, width, height, 1);
}
