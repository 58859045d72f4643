// State of the test seams. Single-threaded, like the loader.
#include "platform/posix/seam_state.h"

#include <cerrno>
#include <map>
#include <utility>

#include "platform/posix/messages/message_queue.h"
#include "platform/posix/processes/run_signals.h"

namespace platform {
namespace seams {
namespace {

// At most one is held per Op: arming the same operation again replaces the earlier fault, together
// with its remaining countdown.
struct Fault {
    int countdown;  // calls to let pass before the failing one
    bool sticky;    // keep failing after the first failure
    int errorNumber;
};

struct Seams {
    std::map<Op, Fault> faults;
    int64_t writeLimit = -1;  // -1: no limit
    std::string moduleFileName;
    bool runningProgramsSet = false;
    std::vector<std::string> runningPrograms;
    std::map<int, uint64_t> driveFree;
    std::map<int, bool> driveFails;
    bool recordBoxes = false;
    std::vector<ShownMessageBox> boxes;
    int screenWidth = 640;
    int screenHeight = 480;
    bool testClock = false;
    int64_t testClockNs = 0;
    std::function<void(int64_t)> clockHook;
    bool recordDispatched = false;
    std::vector<DispatchedMessage> dispatched;
    std::function<void(const ShownMessageBox&)> boxHook;
    std::function<void()> profileHook;
    int profileHookTimes = 0;
    std::map<Op, std::function<void()>> beforeCall;
    std::map<Op, int64_t> clockStep;  // ms per call
    bool setupStatusKnown = false;
    int setupStatus = 0;
};

Seams& S() {
    static Seams seams;
    return seams;
}

}  // namespace

void FailCall(Op op, int nth, int errorNumber) { S().faults[op] = Fault{nth - 1, false, errorNumber}; }
void FailFrom(Op op, int nth, int errorNumber) { S().faults[op] = Fault{nth - 1, true, errorNumber}; }
void BeforeCall(Op op, std::function<void()> hook) { S().beforeCall[op] = std::move(hook); }
void LimitWrittenBytes(int64_t bytes) { S().writeLimit = bytes; }
void SetModuleFileName(const std::string& dosPath) { S().moduleFileName = dosPath; }
void SetRunningPrograms(const std::vector<std::string>& programs) {
    S().runningProgramsSet = true;
    S().runningPrograms = programs;
}
void SetDriveFreeBytes(int drive, uint64_t bytes) {
    S().driveFree[drive] = bytes;
    S().driveFails.erase(drive);
}
void SetDriveQueryFails(int drive) { S().driveFails[drive] = true; }
void RecordMessageBoxes() { S().recordBoxes = true; }
const std::vector<ShownMessageBox>& MessageBoxesShown() { return S().boxes; }
void SetScreenSize(int width, int height) {
    S().screenWidth = width;
    S().screenHeight = height;
}
void UseTestClock() {
    S().testClock = true;
    S().testClockNs = 0;
}
int64_t TestClockMilliseconds() { return S().testClockNs / 1000000; }
void OnTestClockAdvance(std::function<void(int64_t)> hook) { S().clockHook = std::move(hook); }
void AdvanceTestClockOnCall(Op op, int64_t milliseconds) { S().clockStep[op] = milliseconds; }
void RecordDispatchedMessages() { S().recordDispatched = true; }
const std::vector<DispatchedMessage>& DispatchedMessages() { return S().dispatched; }
void OnMessageBox(std::function<void(const ShownMessageBox&)> hook) { S().boxHook = std::move(hook); }

void InterfereWithProfileUpdates(std::function<void()> hook, int times) {
    S().profileHook = std::move(hook);
    S().profileHookTimes = times;
}
void InstallEntrySignals() { posix::InstallEndSignals(); }

void SetSetupProgramStatus(int status) {
    S().setupStatusKnown = true;
    S().setupStatus = status;
}

// Signal handlers stay installed; only a noted end request is forgotten. References handed out by
// MessageBoxesShown and DispatchedMessages stay valid but now see empty lists.
void Reset() {
    S() = Seams();
    ResetDialogs();
    posix::ResetMessageLayer();
    posix::ClearEndRequest();
}

bool ShouldFail(Op op) {
    auto step = S().clockStep.find(op);
    if (step != S().clockStep.end() && S().testClock)
        state::AdvanceTestClockTo(S().testClockNs + step->second * 1000000);
    auto before = S().beforeCall.find(op);
    if (before != S().beforeCall.end()) {
        std::function<void()> hook = std::move(before->second);
        S().beforeCall.erase(before);
        hook();
    }
    auto it = S().faults.find(op);
    if (it == S().faults.end()) return false;
    Fault& fault = it->second;
    if (fault.countdown > 0) {
        --fault.countdown;
        return false;
    }
    errno = fault.errorNumber;
    if (!fault.sticky) S().faults.erase(it);
    return true;
}

namespace state {

const std::string& ModuleFileName() { return S().moduleFileName; }

bool RunningPrograms(const std::vector<std::string>** programs) {
    if (!S().runningProgramsSet) return false;
    *programs = &S().runningPrograms;
    return true;
}

// *bytes is written only when the answer is 1.
int DriveFreeBytes(int drive, uint64_t* bytes) {
    if (S().driveFails.count(drive)) return -1;
    auto it = S().driveFree.find(drive);
    if (it == S().driveFree.end()) return 0;
    *bytes = it->second;
    return 1;
}

bool RecordingMessageBoxes() { return S().recordBoxes; }
void AddShownMessageBox(const ShownMessageBox& box) {
    S().boxes.push_back(box);
    // The box is recorded first, so the hook already finds it in MessageBoxesShown.
    if (S().boxHook) S().boxHook(box);
}

void ScreenSize(int* width, int* height) {
    *width = S().screenWidth;
    *height = S().screenHeight;
}

// The limit is a budget shared by successive writes. With 10 left, two writes of 6 get 6 and then
// 4, and later ones get 0. It stops at 0 and so never turns into the negative "no limit".
uint32_t AllowWrite(uint32_t count) {
    int64_t& limit = S().writeLimit;
    if (limit < 0) return count;
    // Compared in 64 bits; the limit is narrowed only once it is known to be below count.
    uint32_t allowed = limit < static_cast<int64_t>(count) ? static_cast<uint32_t>(limit) : count;
    limit -= allowed;
    return allowed;
}

bool TestClockActive() { return S().testClock; }
bool TestClockNow(int64_t* nanoseconds) {
    if (!S().testClock) return false;
    *nanoseconds = S().testClockNs;
    return true;
}
void AdvanceTestClockTo(int64_t nanoseconds) {
    if (nanoseconds <= S().testClockNs) return;
    S().testClockNs = nanoseconds;
    if (S().clockHook) S().clockHook(nanoseconds / 1000000);
}
void NoteDispatched(const MSG& msg, LRESULT result) {
    if (S().recordDispatched) S().dispatched.push_back(DispatchedMessage{msg, result});
}
bool SetupProgramStatus(int* status) {
    if (!S().setupStatusKnown) return false;
    *status = S().setupStatus;
    return true;
}

void ProfileAboutToReplace() {
    if (S().profileHookTimes <= 0 || !S().profileHook) return;
    --S().profileHookTimes;
    std::function<void()> hook = S().profileHook;  // the hook may set a new one
    hook();
}

}  // namespace state
}  // namespace seams
}  // namespace platform

// ------------------------------------------------------------ dialogs

#include <deque>

#include "platform/posix/messages/window_table.h"

namespace platform {
namespace seams {
namespace {

struct DialogSeams {
    std::deque<std::vector<DialogAction>> sessions;
    bool failCreation = false;
    bool failProcInstance = false;
    std::vector<ShownDialog> shown;
    int escapeWaitMs = -1;  // -1: as shipped
    std::function<void()> onEscapeWait;
};

DialogSeams& D() {
    static DialogSeams seams;
    return seams;
}

}  // namespace

DialogAction TypeAndOk(const std::string& text) { return DialogAction{true, text, IDOK}; }
DialogAction PressOk() { return DialogAction{false, std::string(), IDOK}; }
DialogAction PressCancel() { return DialogAction{false, std::string(), IDCANCEL}; }

// Sessions queue up and are taken in the order they were scripted, one per TakeScriptedDialog.
void ScriptDialog(const std::vector<DialogAction>& actions) { D().sessions.push_back(actions); }
void FailDialogCreation() { D().failCreation = true; }
void FailProcInstance() { D().failProcInstance = true; }
const std::vector<ShownDialog>& DialogsShown() { return D().shown; }
// A waitMs of 0 or more replaces the shipped wait; a negative one keeps it, while onWait still
// runs.
void SlowKeySequences(int waitMs, std::function<void()> onWait) {
    D().escapeWaitMs = waitMs;
    D().onEscapeWait = std::move(onWait);
}

HWND CreateTestWindow(int x, int y, int width, int height) {
    posix::Window window;
    window.className = "test";
    // The rectangle holds edges, not a size: x 10 and width 100 give a right edge of 110.
    window.rect = RECT{x, y, x + width, y + height};
    return posix::AddWindow(window);
}

// Empties the whole window table, not just the windows from CreateTestWindow.
void ResetDialogs() {
    D() = DialogSeams();
    posix::RemoveAllWindows();
}

namespace state {

// When nothing is queued, *actions is left as it was.
bool TakeScriptedDialog(std::vector<DialogAction>* actions) {
    if (D().sessions.empty()) return false;
    *actions = D().sessions.front();
    D().sessions.pop_front();
    return true;
}

// Asking consumes the request: the flag is cleared on reading, so a second query answers false
// until FailDialogCreation is called again.
bool DialogCreationFails() {
    bool fails = D().failCreation;
    D().failCreation = false;
    return fails;
}

bool ProcInstanceFails() {
    bool fails = D().failProcInstance;
    D().failProcInstance = false;
    return fails;
}

void AddShownDialog(const ShownDialog& dialog) { D().shown.push_back(dialog); }

int EscapeSequenceWaitMs(int shipped) {
    // Runs at every query, before the wait is chosen.
    if (D().onEscapeWait) D().onEscapeWait();
    return D().escapeWaitMs >= 0 ? D().escapeWaitMs : shipped;
}

}  // namespace state
}  // namespace seams
}  // namespace platform
