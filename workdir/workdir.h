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

// The insufficient-space message for a required size.
void ShowNoSpaceMessage(int32_t lRequired);

// ---------------------------------------------------- directory prompt

// The buffer the prompt edits while it is open.
extern char* lpszPromptDir;

// Asks for a parent directory that exists, that no other user can change
// (IsPrivateParent) and that has room. True when the user confirmed one;
// szWorkDir then holds it.
bool PromptForWorkDir(LoaderContext* ctx);

// The prompt's dialog procedure.
BOOL GETDIRDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// Centres the dialog over its owner, or on the screen when it would not fit.
void CenterDialog(HWND hDlg);

// ------------------------------------------------------------ choice

// Settles szWorkDir: a free "QBINST%d" below TEMP, the temporary drive's
// root, or the directory the user gives. False with nStatus set otherwise.
bool ChooseWorkDir(LoaderContext* ctx);

// The automatic parent (TEMP, else the temporary drive's root) in upper
// case in szWorkDir; true when it is a directory that no other user can
// change (IsPrivateParent) and whose drive has room.
bool TryTempDir(LoaderContext* ctx);

// Replaces the parent in szWorkDir with its first free "QBINST%d" (0 to
// 19). False, szWorkDir unchanged, when all twenty are taken.
bool MakeUniqueWorkDir(LoaderContext* ctx);
