// The completion monitor's tick.
#include "monitor/monitor.h"

#include "installset/installset.h"

using namespace platform;

const char kProfileFile[] = "orvane.ini";
const char kLoaderSection[] = "Loader";
const char kActiveKey[] = "Active";
const char kDeleterModule[] = "_ZURAD";

int16_t fSetupSeen = 0;
int16_t nCountdown = kCountdownUntilSeen;

void ResetMonitorState() {
    fSetupSeen = 0;
    nCountdown = kCountdownUntilSeen;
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
    nCountdown = kCountdownAfterSeen;
    fSetupSeen = 1;
    return true;
}

}  // namespace

LRESULT MonitorTick(HWND hWnd, UINT idTimer) {
    if (idTimer != IDT_MONITOR) return 1;

    // Read afresh on every tick: the setup program writes the file.
    UINT active = GetPrivateProfileInt(kLoaderSection, kActiveKey, 0, kProfileFile);
    if (active == 0) {
        // Looked up on every such tick, also before Active was ever seen,
        // where it changes nothing unless the started programs have ended.
        bool deleterLoaded = GetModuleHandle(kDeleterModule) != nullptr;
        // Active never seen, and nothing that was started runs any more:
        // nobody is left to set it. The setup has finished as though it
        // had set Active and cleared it.
        bool endedUnseen = fSetupSeen == 0 && nCountdown > 0 && !StartedProgramsRunning();
        if ((fSetupSeen == 1 || endedUnseen) && !deleterLoaded) {
            DestroyWindow(hWnd);
        } else if (endedUnseen) {
            if (BeginSetupWait(hWnd)) --nCountdown;
        } else if (nCountdown == 0) {
            DestroyWindow(hWnd);
        } else {
            --nCountdown;
        }
        return 1;
    }

    if (fSetupSeen == 1) return 1;  // the setup program runs: no limit

    // First sign of the setup program.
    BeginSetupWait(hWnd);
    return 1;
}

void EndWithoutTimer(HWND hWnd) {
    KeepExtractedFiles(&gContext);
    DestroyWindow(hWnd);
}
