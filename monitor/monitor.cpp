// The completion monitor's tick.
#include "monitor/monitor.h"

#include "installset/installset.h"
#include "monitor/decision.h"

using namespace platform;

const char kProfileFile[] = "orvane.ini";
const char kLoaderSection[] = "Loader";
const char kActiveKey[] = "Active";
const char kDeleterModule[] = "_ZURAD";

void BeginMonitoring(LoaderContext* ctx) {
    ctx->fSetupSeen = 0;
    ctx->nCountdown = kCountdownUntilSeen;
}

namespace {

// The setup side has been at work: from now on tick every 30 s and give it
// 120 ticks once it has finished. False when the timer could not be set
// again; the run has ended then (EndWithoutTimer).
bool BeginSetupWait(HWND hWnd) {
    KillTimer(hWnd, IDT_MONITOR);
    if (SetTimer(hWnd, IDT_MONITOR, kMonitorSetupPeriodMs) == 0) {
        EndWithoutTimer(hWnd);
        return false;
    }
    gContext.nCountdown = kCountdownAfterSeen;
    gContext.fSetupSeen = 1;
    return true;
}

}  // namespace

LRESULT MonitorTick(HWND hWnd, UINT idTimer) {
    if (idTimer != IDT_MONITOR) return 1;

    MonitorView view = {};
    // Read afresh on every tick: the setup program writes the file.
    view.active = GetPrivateProfileInt(kLoaderSection, kActiveKey, 0, kProfileFile) != 0;
    view.seen = gContext.fSetupSeen;
    view.countdown = gContext.nCountdown;
    if (MonitorNeedsWorld(view.active)) {
        // Looked up on every such tick, also before Active was ever seen,
        // where the deleter changes nothing unless the started programs
        // have ended.
        view.deleterLoaded = GetModuleHandle(kDeleterModule) != nullptr;
        view.programsRunning = StartedProgramsRunning() != 0;
        view.programsFollowed = StartedProgramsFollowed() != 0;
        view.inUse = gContext.szWorkDir[0] != '\0' && WorkDirectoryInUse(gContext.szWorkDir) != 0;
    }

    switch (MonitorDecide(view)) {
        case MA_NONE:
        case MA_WAIT_WHILE_IN_USE:
            break;
        case MA_COUNT:
            --gContext.nCountdown;
            break;
        case MA_BEGIN_SETUP_WAIT:
            BeginSetupWait(hWnd);
            break;
        case MA_BEGIN_AND_COUNT:
            if (BeginSetupWait(hWnd)) --gContext.nCountdown;
            break;
        case MA_END:
            DestroyWindow(hWnd);
            break;
    }
    return 1;
}

void EndWithoutTimer(HWND hWnd) {
    KeepExtractedFiles(&gContext);
    DestroyWindow(hWnd);
}
