// The hidden main window's procedure. The run is a chain of messages the
// window posts to itself:
//
//   WM_CREATE          -> WM_LOADER_START
//   WM_LOADER_START    find the install set, settle and create the work
//                      directory -> WM_LOADER_EXTRACT (or WM_CLOSE)
//   WM_LOADER_EXTRACT  one entry per message -> itself, then WM_CLOSE
//   WM_CLOSE           start the setup program and arm the monitor, or
//                      report the failure and destroy the window
//   WM_TIMER           the completion monitor, until it destroys the window
//   WM_DESTROY         remove everything extracted and quit
//
// At most one of these messages waits in the queue at any time.
#include "installset/installset.h"
#include "loader/loader.h"
#include "monitor/monitor.h"
#include "workdir/workdir.h"

namespace {

LRESULT OnStart(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LoaderContext* ctx = &gContext;
    // No value from an earlier run may be taken for the new setup program.
    DeleteLoaderSection();
    LocateSelf(ctx);
    ctx->hArchive = -1;
    if (!CheckWindowsDirectory(ctx)) {
        PostMessage(hWnd, WM_CLOSE, 0, 0);
        return 1;
    }
    if (!OpenVolume(ctx)) {
        PostMessage(hWnd, WM_CLOSE, 0, 0);
        return 1;
    }
    // The free-space check inside reads the required-size field, which
    // leaves volume 1 at its first entry.
    if (!ChooseWorkDir(ctx)) {
        PostMessage(hWnd, WM_CLOSE, 0, 0);
        return 1;
    }
    if (MakeDirectory(ctx->szWorkDir) != 0) {
        ctx->nStatus = LS_ERR_WORKDIR;
        PostMessage(hWnd, WM_CLOSE, 0, 0);
        return 1;
    }
    PostMessage(hWnd, WM_LOADER_EXTRACT, 0, 0);
    return DefWindowProc(hWnd, message, wParam, lParam);
}

LRESULT OnExtract(HWND hWnd) {
    if (ExtractStep(&gContext)) {
        PostMessage(hWnd, WM_LOADER_EXTRACT, 0, 0);
    } else {
        PostMessage(hWnd, WM_CLOSE, 0, 0);
    }
    return 1;
}

LRESULT OnClose(HWND hWnd) {
    LoaderContext* ctx = &gContext;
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
    DeleteLoaderSection();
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
