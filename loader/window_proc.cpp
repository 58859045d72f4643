// The hidden main window's procedure. The run is a chain of messages the
// window posts to itself:
//
//   WM_CREATE          -> WM_LOADER_START
//   WM_LOADER_START    find the install set, make the work directory -> WM_LOADER_EXTRACT (or WM_CLOSE)
//   WM_LOADER_EXTRACT  one entry per message -> itself, then WM_CLOSE
//   WM_CLOSE           start the setup program and arm the monitor, or
//                      report the failure and destroy the window
//   WM_TIMER           the completion monitor, until it destroys the window
//   WM_DESTROY         remove everything extracted and quit
//
// At most one of the driver's own messages waits in the queue at any time.
// A WM_CLOSE can come from outside as well (taskkill without /F posts one),
// also while WM_LOADER_START still runs, when a modal loop of the start (the
// prompt, a message box) dispatches it. The stage of the run (nStage) tells
// the closes apart: one that comes before extraction has ended cancels the
// run (no report, no setup program, everything extracted removed with the
// work directory); from the end of extraction on, the first close runs the
// close sequence and any later one changes nothing. Each of the driver's
// messages acts only in its own stage, so a stray one does nothing.
#include "installset/installset.h"
#include "loader/driver.h"
#include "loader/loader.h"
#include "monitor/monitor.h"
#include "workdir/workdir.h"

using namespace platform;

namespace {

// The driver's own end of the start or of extraction: the close sequence
// comes next.
LRESULT PostOwnClose(HWND hWnd) {
    gContext.nStage = RS_ENDED;
    PostMessage(hWnd, WM_CLOSE, 0, 0);
    return 1;
}

LRESULT OnStart(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LoaderContext* ctx = &gContext;
    if (ctx->nStage != RS_CREATED) return 1;  // the run has started already
    ctx->nStage = RS_STARTING;
    // No value from an earlier run may be taken for the new setup program.
    DeleteLoaderSection();
    ctx->hArchive = -1;
    if (!LocateSelf(ctx)) return PostOwnClose(hWnd);
    if (!CheckWindowsDirectory(ctx)) return PostOwnClose(hWnd);
    if (!OpenVolume(ctx)) return PostOwnClose(hWnd);
    // The free-space check inside reads the required-size field, which
    // leaves volume 1 at its first entry.
    bool chosen = ctx->fCloseRequested == 0 && ChooseWorkDir(ctx);
    // A close that came while the prompt or a message box was open ends
    // the run here, before anything is extracted (a work directory the
    // prompt made goes again).
    if (ctx->fCloseRequested != 0) {
        ctx->nStatus = LS_CANCELLED;
        return PostOwnClose(hWnd);
    }
    if (!chosen) return PostOwnClose(hWnd);
    ctx->nStage = RS_EXTRACTING;
    PostMessage(hWnd, WM_LOADER_EXTRACT, 0, 0);
    return DefWindowProc(hWnd, message, wParam, lParam);
}

LRESULT OnExtract(HWND hWnd) {
    // A step still queued after a cancelling close extracts nothing.
    if (gContext.nStage != RS_EXTRACTING) return 1;
    if (ExtractStep(&gContext)) {
        PostMessage(hWnd, WM_LOADER_EXTRACT, 0, 0);
    } else {
        // Done, failed or asked to end: the progress goes before a report
        // or the setup program comes.
        EndExtractProgress();
        PostOwnClose(hWnd);
    }
    return 1;
}

LRESULT OnClose(HWND hWnd) {
    LoaderContext* ctx = &gContext;
    switch (ctx->nStage) {
        case RS_CREATED:
        case RS_STARTING:
            // Dispatched inside the start (by a modal loop): the start ends
            // as cancelled once that loop has returned to it.
            ctx->fCloseRequested = 1;
            return 1;
        case RS_EXTRACTING:
            // From outside, between two steps: the set is incomplete.
            ctx->nStatus = LS_CANCELLED;
            break;
        case RS_ENDED:
            break;
        default:
            return 1;  // the close sequence has begun already
    }
    ctx->nStage = RS_CLOSED;
    FileClose(ctx->hArchive);  // hArchive keeps its value
    if (ctx->nStatus == LS_OK) {
        RunSetup(ctx, hWnd);
        if (ctx->nStatus == LS_OK) return 1;  // the monitor drives the run now
    }
    // The report comes first; the files go only once it is dismissed.
    ReportError(ctx);
    DestroyWindow(hWnd);
    return 1;
}

LRESULT OnDestroy(HWND hWnd) {
    KillTimer(hWnd, IDT_MONITOR);
    // A close between two steps ends the run with the progress still up.
    EndExtractProgress();
    EndSetupWait();
    DeleteLoaderSection();
    // A start that failed leaves a parent, or a name someone else took, in
    // szWorkDir: only a directory the loader created is removed.
    if (gContext.fWorkDirMade == 0) gContext.szWorkDir[0] = '\0';
    RemoveExtractedFiles(&gContext);
    PostQuitMessage(0);
    return 1;
}

}  // namespace

void DeleteLoaderSection() {
    WritePrivateProfileString(kLoaderSection, nullptr, nullptr, kProfileFile);
}

LRESULT MAINWNDPROC(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            PostMessage(hWnd, WM_LOADER_START, 0, 0);
            return 1;
        case WM_LOADER_START:
            return OnStart(hWnd, message, wParam, lParam);
        case WM_LOADER_EXTRACT:
            return OnExtract(hWnd);
        case WM_CLOSE:
            return OnClose(hWnd);
        case WM_TIMER:
            return MonitorTick(hWnd, wParam);
        case WM_DESTROY:
            return OnDestroy(hWnd);
        default:
            return DefWindowProc(hWnd, message, wParam, lParam);
    }
}
