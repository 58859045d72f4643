// Progress of long work on Windows: a small window of its own, with the
// entry being written, the bytes so far, a bar drawn with GDI and a Cancel
// button (USER32's own button class: nothing more is imported).
//
// The copy runs on the program's one thread, so the window's messages are
// taken from the queue at each update (only the window's own, and those
// of its button); a message another thread sends meanwhile is held back
// from the core as during EndOfRunRequested's look. Cancel, or closing the
// window, asks the run to end: the copy stops at its next chunk, and the
// run ends as a close during the copy ends it (status 4, everything
// extracted removed).
//
// A program started from Explorer has no console: the wait for the setup
// program shows nothing here.
#include <cstdio>

#include "platform/win32/seams.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

const unsigned int kShowAfterMs = 1000;
const char kClassName[] = "ZefLoaderProgress";
const int kCancelId = IDCANCEL;
// The client area and its parts, in pixels.
const int kWidth = 400;
const int kHeight = 120;
const int kMargin = 12;
const int kTextHeight = 18;
const int kBarHeight = 18;
const int kButtonWidth = 88;
const int kButtonHeight = 26;

struct Progress {
    bool counting = false;
    ULONGLONG start = 0;
    bool nowhere = false;  // the window could not be made: no more tries
    ::HWND window = nullptr;
    int percent = -1;  // shown; -1 when the total is not known
    int updates = 0;
    char name[kPathCapacity] = "";
    char amount[64] = "";
};

Progress& P() {
    static Progress progress;
    return progress;
}

bool German() { return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_GERMAN; }

void Paint(::HWND window) {
    Progress& p = P();
    ::PAINTSTRUCT paint;
    ::HDC dc = ::BeginPaint(window, &paint);
    ::HGDIOBJ font = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    const UINT flags = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_VCENTER;
    ::RECT line = {kMargin, kMargin, kWidth - kMargin, kMargin + kTextHeight};
    ::DrawTextA(dc, p.name, -1, &line, flags | DT_PATH_ELLIPSIS);
    ::OffsetRect(&line, 0, kTextHeight);
    ::DrawTextA(dc, p.amount, -1, &line, flags);
    ::RECT bar = {kMargin, line.bottom + 6, kWidth - kMargin, line.bottom + 6 + kBarHeight};
    ::FrameRect(dc, &bar, ::GetSysColorBrush(COLOR_WINDOWFRAME));
    if (p.percent > 0) {
        ::RECT done = {bar.left + 1, bar.top + 1, bar.left + 1 + (bar.right - bar.left - 2) * p.percent / 100,
                       bar.bottom - 1};
        ::FillRect(dc, &done, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    ::SelectObject(dc, font);
    ::EndPaint(window, &paint);
}

// The user's end: the copy sees it at its next chunk.
void Cancel(::HWND window) {
    ::EnableWindow(::GetDlgItem(window, kCancelId), FALSE);
    RequestEndOfRun();
}

::LRESULT CALLBACK ProgressProc(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCancelId) Cancel(window);
            return 0;
        case WM_CLOSE:
            Cancel(window);
            return 0;
        default:
            return ::DefWindowProcA(window, message, wParam, lParam);
    }
}

::HWND MakeWindow(const char* caption) {
    ::HINSTANCE instance = ::GetModuleHandleA(nullptr);
    ::WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ProgressProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<const char*>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    ::RegisterClassA(&windowClass);  // fails harmlessly when registered before
    const ::DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    ::RECT frame = {0, 0, kWidth, kHeight};
    ::AdjustWindowRect(&frame, style, FALSE);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::HWND window = ::CreateWindowExA(0, kClassName, caption, style, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                      (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr,
                                      nullptr, instance, nullptr);
    if (window == nullptr) return nullptr;
    ::HWND button = ::CreateWindowExA(0, "BUTTON", German() ? "Abbrechen" : "Cancel",
                                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                      kWidth - kMargin - kButtonWidth, kHeight - kMargin - kButtonHeight,
                                      kButtonWidth, kButtonHeight, window,
                                      reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(kCancelId)), instance, nullptr);
    if (button != nullptr) ::SendMessageA(button, WM_SETFONT, reinterpret_cast<::WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    ::ShowWindow(window, SW_SHOWNORMAL);
    if (button != nullptr) ::SetFocus(button);
    ::UpdateWindow(window);
    return window;
}

// The window's messages (its button's among them), as a message loop
// would hand them out.
void TakeWindowMessages(::HWND window) {
    ::MSG msg;
    win32::lookingForEnd = true;
    while (::IsWindow(window) && ::PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
        if (::IsDialogMessageA(window, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    win32::lookingForEnd = false;
}

// "12.5 MiB": bytes in MiB with one decimal.
void Mebibytes(char* out, size_t capacity, int64_t bytes) {
    const long long tenths = static_cast<long long>(bytes) * 10 / (1024 * 1024);
    std::snprintf(out, capacity, German() ? "%lld,%lld MiB" : "%lld.%lld MiB", tenths / 10, tenths % 10);
}

}  // namespace

void ShowExtractProgress(const char* caption, const char* entryName, int64_t bytesDone, int64_t bytesTotal) {
    Progress& p = P();
    if (p.nowhere) return;
    const ULONGLONG now = ::GetTickCount64();
    if (!p.counting) {
        p.counting = true;
        p.start = now;
        p.updates = 0;
    }
    if (p.window == nullptr) {
        if (now - p.start < win32::seams::ProgressDelay(kShowAfterMs)) return;
        p.window = MakeWindow(caption);
        if (p.window == nullptr) {
            p.nowhere = true;
            return;
        }
    }
    int percent = -1;
    if (bytesTotal > 0) percent = bytesDone >= bytesTotal ? 100 : static_cast<int>(bytesDone * 100 / bytesTotal);
    char name[kPathCapacity];
    ShownText(entryName, name, sizeof name);
    // Repainted when what the window says has changed: the percentage or
    // the entry.
    if (percent != p.percent || lstrcmpA(name, p.name) != 0 || p.updates == 0) {
        p.percent = percent;
        lstrcpynA(p.name, name, sizeof p.name);
        char done[24];
        char total[24];
        Mebibytes(done, sizeof done, bytesDone);
        Mebibytes(total, sizeof total, bytesTotal);
        if (percent >= 0)
            std::snprintf(p.amount, sizeof p.amount, German() ? "%s von %s (%d %%)" : "%s of %s (%d%%)", done,
                          total, percent);
        else
            std::snprintf(p.amount, sizeof p.amount, "%s", done);
        ::InvalidateRect(p.window, nullptr, TRUE);
    }
    ++p.updates;
    TakeWindowMessages(p.window);
    // A test's slow disk: the copy stands still at this update until the
    // window is cancelled or closed.
    if (win32::seams::HoldsProgressAt(p.updates)) {
        win32::lookingForEnd = true;
        while (!EndOfRunRequested() && ::IsWindow(p.window)) {
            ::MSG msg;
            if (::GetMessageA(&msg, p.window, 0, 0) <= 0) break;
            if (::IsDialogMessageA(p.window, &msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        win32::lookingForEnd = false;
    }
}

void EndExtractProgress() {
    Progress& p = P();
    if (p.window != nullptr) {
        // A Cancel still in the queue with the last chunk counts.
        TakeWindowMessages(p.window);
        ::DestroyWindow(p.window);
    }
    p.window = nullptr;
    p.counting = false;
    p.percent = -1;
    p.name[0] = '\0';
}

void ShowSetupWait() {}

void EndSetupWait() {}

}  // namespace platform
