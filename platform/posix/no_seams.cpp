// The seams as a shipped program has them: none. Every question the back
// end asks of its seams gets the answer "nothing set", so it always works
// on the host. Tests link seams.cpp in place of this file.
#include "platform/posix/seam_state.h"

namespace platform {
namespace seams {

bool ShouldFail(Op) { return false; }

namespace state {

const std::string& ModuleFileName() {
    static const std::string none;
    return none;
}
bool RunningPrograms(const std::vector<std::string>**) { return false; }
int DriveFreeBytes(int, uint64_t*) { return 0; }
bool RecordingMessageBoxes() { return false; }
void AddShownMessageBox(const ShownMessageBox&) {}
void ScreenSize(int* width, int* height) {
    // The terminal stands for a screen of 640 x 480.
    *width = 640;
    *height = 480;
}
uint32_t AllowWrite(uint32_t count) { return count; }
bool TestClockActive() { return false; }
bool TestClockNow(int64_t*) { return false; }
void AdvanceTestClockTo(int64_t) {}
void NoteDispatched(const MSG&, LRESULT) {}
void ProfileAboutToReplace() {}
bool SetupProgramStatus(int*) { return false; }
bool TakeScriptedDialog(std::vector<DialogAction>*) { return false; }
bool DialogCreationFails() { return false; }
bool ProcInstanceFails() { return false; }
void AddShownDialog(const ShownDialog&) {}
int EscapeSequenceWaitMs(int shipped) { return shipped; }

}  // namespace state
}  // namespace seams
}  // namespace platform
