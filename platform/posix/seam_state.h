// What the seams have been set to, as the back end reads it. Only files of
// the POSIX back end include this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/seams.h"

namespace platform {
namespace seams {
namespace state {

// The module path a test set, or empty.
const std::string& ModuleFileName();

// The running programs a test set (true, and *programs), or false: ask
// the machine.
bool RunningPrograms(const std::vector<std::string>** programs);

// 1: the drive's free bytes were set (in *bytes); -1: the query is to
// fail; 0: no seam, ask the host.
int DriveFreeBytes(int drive, uint64_t* bytes);

bool RecordingMessageBoxes();
void AddShownMessageBox(const ShownMessageBox& box);

void ScreenSize(int* width, int* height);

// How many of count bytes a write may store under the disk-full seam; the
// caller stores that many and reports them.
uint32_t AllowWrite(uint32_t count);

// The test clock: true and the time (ns) while a test has set it.
bool TestClockActive();
bool TestClockNow(int64_t* nanoseconds);
void AdvanceTestClockTo(int64_t nanoseconds);

void NoteDispatched(const MSG& msg, LRESULT result);
// Runs the interfering program's hook, when one is due.
void ProfileAboutToReplace();

// The setup program's exit status a test set: true and *status, else false.
bool SetupProgramStatus(int* status);

}  // namespace state
}  // namespace seams
}  // namespace platform

// ------------------------------------------------------------ dialogs

namespace platform {
namespace seams {
namespace state {

// Takes the next scripted session; false when none is queued.
bool TakeScriptedDialog(std::vector<DialogAction>* actions);
// True (once) when the next dialog is not to be created.
bool DialogCreationFails();
// True (once) when the next procedure instance is not to be made.
bool ProcInstanceFails();
void AddShownDialog(const ShownDialog& dialog);
// How long an Escape waits for the rest of a key sequence: `shipped` unless
// a test has slowed the line.
int EscapeSequenceWaitMs(int shipped);

}  // namespace state
}  // namespace seams
}  // namespace platform
