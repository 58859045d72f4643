// Test seams of the POSIX back end: the only place where tests of the core
// reach past the platform boundary (the back end's own tests, in
// tests/platform_posix, include its private headers as well; the build
// checks both). Each seam is inert until a test sets it, and
// Reset() puts every one back.
//
// Faults follow the pattern of a system-call table: a test names an
// operation and the Nth call from now, and that call fails with a chosen
// errno without reaching the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace seams {

enum class Op {
    Open,    // FileOpenRead
    Create,  // FileCreateNew
    Read,
    Write,
    Seek,    // FileSeekFromEnd and FileSeekTo
    Tell,
    Status,  // GetPathStatus
    MakeDirectory,
    SetTime,
    Allocate,
    SetTimer,
    StartThread,  // the digest checks' worker (then they run on the caller's thread)
};

// The nth call of op from now (1 = the next one) fails with errorNumber.
void FailCall(Op op, int nth, int errorNumber);

// Every call of op from the nth one on fails with errorNumber.
void FailFrom(Op op, int nth, int errorNumber);

// Runs hook once, just before the next call of op does anything: another
// program acting between two steps of the loader (a name planted between
// the free-name test and the creation).
void BeforeCall(Op op, std::function<void()> hook);

// A disk that fills up: after this many more bytes have been written in
// all, writes come up short (and the one after that fails with ENOSPC).
void LimitWrittenBytes(int64_t bytes);

// The path GetModuleFileName reports, in the DOS view.
void SetModuleFileName(const std::string& dosPath);

// The programs GetModuleHandle sees running: from now on it looks among
// these program file names (compared as it compares a process's names:
// without directory and extension, in any ASCII case) instead of the
// machine's processes, which other users and other runs share. An empty
// list: no module is loaded.
void SetRunningPrograms(const std::vector<std::string>& programs);

// Free bytes that QueryDriveFreeBytes reports for a drive (1 = A), or a
// failing query.
void SetDriveFreeBytes(int drive, uint64_t bytes);
void SetDriveQueryFails(int drive);

// Message boxes: every box shown while recording is kept here, and nothing
// is printed.
struct ShownMessageBox {
    bool owned;  // shown with an owner window
    std::string text;
    std::string caption;
    unsigned style;
};
void RecordMessageBoxes();
const std::vector<ShownMessageBox>& MessageBoxesShown();

// Screen size that GetSystemMetrics reports (640 x 480 unless set).
void SetScreenSize(int width, int height);

// The test clock: from now on the message loop runs on a clock that
// starts at 0 and that GetMessage moves straight to the next due timer
// instead of sleeping, so hours of timer ticks pass in milliseconds. A
// GetMessage that would wait with no timer set aborts the test.
void UseTestClock();
// Milliseconds on the test clock.
int64_t TestClockMilliseconds();
// Work that takes time: each call of op from now on moves the test clock
// on by this many milliseconds before it runs (0 stops that).
void AdvanceTestClockOnCall(Op op, int64_t milliseconds);
// Called each time GetMessage has moved the test clock, with the new time
// in milliseconds, before the tick that fell due is delivered.
void OnTestClockAdvance(std::function<void(int64_t milliseconds)> hook);

// Every message that DispatchMessage delivers is recorded while recording,
// with what the window procedure returned.
struct DispatchedMessage {
    MSG msg;
    LRESULT result;
};
void RecordDispatchedMessages();
const std::vector<DispatchedMessage>& DispatchedMessages();

// Called as each recorded message box is shown (before MessageBox returns).
void OnMessageBox(std::function<void(const ShownMessageBox&)> hook);
// Another program at work on a profile file: the hook runs each time an
// update has its new text ready and is about to replace the file (after
// it read the file and before it checks that the file is still the one it
// read), for the next `times` updates' attempts.
void InterfereWithProfileUpdates(std::function<void()> hook, int times);

// The setup program's exit status as SetupProgramExitStatus is to report
// it (known from now on).
void SetSetupProgramStatus(int status);

// Puts every seam back to its inert state.
void Reset();

// What the process entry does before it calls WinMain: the handlers of the
// ending signals. For tests that call WinMain (or a modal loop) themselves.
void InstallEntrySignals();

// Used by the back end itself: true when the call of op now due is to fail,
// with errno already set.
bool ShouldFail(Op op);

}  // namespace seams
}  // namespace platform

// ------------------------------------------------------------ dialogs
// (work directory: the directory prompt and the windows around it)

#include "platform/platform.h"

namespace platform {
namespace seams {

// What the user does in a scripted dialog: optionally replace the text of
// the edit field, then press a button.
struct DialogAction {
    bool setsText;
    std::string text;  // the new edit text, when setsText
    int command;       // IDOK or IDCANCEL
};
DialogAction TypeAndOk(const std::string& text);
DialogAction PressOk();
DialogAction PressCancel();

// Queues one scripted session: the next dialog runs through the real
// dialog procedure with these actions instead of the terminal, one action
// per button press. A session whose actions run out while the dialog is
// still open ends like end of input (IDCANCEL).
void ScriptDialog(const std::vector<DialogAction>& actions);

// The next dialog cannot be created (DialogBoxParam gives -1).
void FailDialogCreation();

// The next MakeProcInstance gives no procedure instance.
void FailProcInstance();

// A line slower than any machine: in the terminal dialog an Escape waits
// waitMs (instead of a few hundred) for the rest of a key sequence, and
// onWait runs as each such wait begins, once the Escape has been read.
void SlowKeySequences(int waitMs, std::function<void()> onWait);

// What a scripted dialog showed.
struct ShownDialog {
    std::string templateName;
    bool owned = false;                 // created with an owner window
    std::string initialText;            // the edit field after WM_INITDIALOG
    RECT rect = {0, 0, 0, 0};           // the dialog after WM_INITDIALOG
    bool initialFocusOnEdit = false;    // focus after WM_INITDIALOG
    std::vector<std::string> textAtAction;  // edit text as each button was pressed
    std::vector<bool> focusOnEditAfter;     // focus after each action that kept it open
    int result = 0;                         // what DialogBoxParam returned
};
const std::vector<ShownDialog>& DialogsShown();

// A top-level window for tests, such as the hidden main window at 0,0 with
// size 0 x 0 that owns the prompt.
HWND CreateTestWindow(int x, int y, int width, int height);

// Puts the dialog seams back and removes every window.
void ResetDialogs();

}  // namespace seams
}  // namespace platform
