// Starting the setup program, the first entry of the install set.
#include "loader/driver.h"
#include "loader/loader.h"
#include "monitor/monitor.h"

using namespace platform;

namespace {

// The command line: the setup program's full path. The arguments the
// package was given for the setup program are added by WinExec, from the
// package's own command line: they never pass through this buffer, so an
// argument of any length reaches the setup program whole.
const int kCommandLineCapacity = 264;

}  // namespace

int RunSetup(LoaderContext* ctx, HWND hWnd) {
    char szCommand[kCommandLineCapacity];
    // A path that does not fit is never cut: a shortened path could name
    // another program.
    if (!JoinPath(szCommand, kCommandLineCapacity, ctx->szWorkDir, ctx->szSetupName)) {
        ctx->nStatus = LS_ERR_EXEC;
        return 0;
    }
    UINT result = WinExec(szCommand, SW_SHOW);
    if (result < 32) {
        ctx->nStatus = LS_ERR_EXEC;  // no timer: the run ends after the report
        return 0;
    }
    BeginMonitoring(ctx);
    if (SetTimer(hWnd, IDT_MONITOR, kMonitorFirstPeriodMs) == 0) {
        // The setup program runs, but nothing could ever end the wait.
        EndWithoutTimer(hWnd);
    } else {
        ShowSetupWait();  // until the window is destroyed
    }
    return ctx->nStatus == LS_OK ? 1 : 0;
}
