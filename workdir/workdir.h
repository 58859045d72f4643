// The work directory: the free-space check, the directory prompt and the
// choice of a fresh "QBINST%d" directory below a parent.
#pragma once

#include <cstdint>

#include "loader/loader.h"

// ------------------------------------------------------- free space

// True when the drive of szWorkDir has more free bytes than the install set
// requires. Reads the required-size field at the first call; when that read
// comes up short the check fails with LS_ERR_READ recorded (and nothing
// shown): the set is damaged, no other drive can help.
bool CheckDiskSpace(LoaderContext* ctx);

// Free bytes of a drive (1 = A) where `directory` lies (see
// QueryDriveFreeBytes); 0 when it cannot be queried. Counts of 2^31 and
// above are given as 2^31 - 1.
uint32_t GetFreeBytes(int drive, const char* directory);

// The insufficient-space message for a required size, owned by the window
// that asked (the prompt, which it keeps from being used meanwhile), or by
// none.
void ShowNoSpaceMessage(platform::HWND owner, int32_t lRequired);

// Where the prompt cannot be shown (nobody is there to answer it): when the
// automatic parent in szWorkDir exists but lacks room, a message that says
// so, with the bytes needed and free and the place, and what the user can
// do. Nothing otherwise.
void ShowNoRoomWhereNobodyIsAsked(LoaderContext* ctx);

// ---------------------------------------------------- directory prompt

// The buffer the prompt edits while it is open.
extern char* lpszPromptDir;

// How the prompt ended.
enum PromptOutcome {
    PROMPT_CONFIRMED,    // the work directory is made; szWorkDir names it
    PROMPT_CANCELLED,    // Cancel, or the set turned out damaged
    PROMPT_UNAVAILABLE,  // the prompt could not be shown at all
};

// Asks for a parent directory that exists, that no other user can change
// (IsPrivateParent), that has room, and where the work directory can be
// made (MakeUniqueWorkDir); after a parent that refuses it the prompt names
// the parent and the reason and asks again.
PromptOutcome PromptForWorkDir(LoaderContext* ctx);

// The prompt's dialog procedure.
platform::BOOL GETDIRDLGPROC(platform::HWND hDlg, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

// Centres the dialog over its owner, or on the screen when it would not fit.
void CenterDialog(platform::HWND hDlg);

// ------------------------------------------------------------ choice

// Makes the work directory: a fresh "QBINST%d" below TEMP, the temporary
// drive's root, or the directory the user gives, with room for the longest
// file name of volume 1 (read first into nLongestName). True with szWorkDir naming
// it and fWorkDirMade set; false with nStatus set otherwise.
bool ChooseWorkDir(LoaderContext* ctx);

// Makes the first free "QBINST%d" (0 to 19) below the parent in szWorkDir,
// passing over names that exist or that someone else makes first, and only
// where the set's longest name (nLongestName) still fits behind it in an
// output path (ENAMETOOLONG otherwise). True
// with szWorkDir naming the new directory and fWorkDirMade set. False,
// szWorkDir unchanged, with the reason in nErrno (EEXIST when all twenty
// are taken) and the parent in lpszErrObject; nStatus is left alone.
bool MakeUniqueWorkDir(LoaderContext* ctx);

// What the prompt says when it opens, once: why the automatic parent
// cannot be used where nothing else would tell (a TEMP that names a folder
// no path in the code page can name). The text's length, or 0 when there
// is nothing to say.
int TakePromptNote(const LoaderContext* ctx, char* buffer, int capacity);
