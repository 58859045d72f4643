// The completion monitor's tick.
#include "monitor/monitor.h"

#include "installset/installset.h"

const char kActiveKey[] = "Active";
const char kDeleterModule[] = "_ZURAD";

LRESULT MonitorTick(HWND hWnd, UINT idTimer) {
    if (idTimer != IDT_MONITOR) return 1;

    // Read afresh on every tick: the setup program writes the file.
    UINT active = GetPrivateProfileInt(kLoaderSection, kActiveKey, 0, kProfileFile);
    if (active == 0) {
        // Looked up on every such tick, also before Active was ever seen,
        // where it changes nothing.
        bool deleterLoaded = GetModuleHandle(kDeleterModule) != nullptr;
        if (fSetupSeen == 1 && !deleterLoaded) {
            DestroyWindow(hWnd);
        } else if (nCountdown == 0) {
            DestroyWindow(hWnd);
        } else {
            --nCountdown;
        }
        return 1;
    }

    if (fSetupSeen == 1) return 1;  // the setup program runs: no limit

    // First sign of the setup program: from now on tick every 30 s and
    // give it 120 ticks once it has finished.
    KillTimer(hWnd, IDT_MONITOR);
    if (SetTimer(hWnd, IDT_MONITOR, kMonitorSetupPeriodMs, nullptr) == 0) {
        EndWithoutTimer(hWnd);
        return 1;
    }
    nCountdown = kCountdownAfterSeen;
    fSetupSeen = 1;
    return 1;
}

void EndWithoutTimer(HWND hWnd) {
    KeepExtractedFiles(&gContext);
    DestroyWindow(hWnd);
}
