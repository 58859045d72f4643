// Message boxes: the real one, modal to its owner, shown through the wide
// API, its lines kept within the screen.
#include <algorithm>
#include <string>

#include "platform/win32/win32.h"

namespace platform {
namespace {

std::wstring Widened(const char* text) {
    int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// The program file's name, where the text holds it with '?' for the
// characters the code page lacks, as the system has it: the user reads
// the folder that is meant. A name cut at the end of the text is given as
// far as it goes.
std::wstring WithReadableHostName(std::wstring text) {
    std::string ansi;
    std::wstring wide;
    win32::LossyHostName(&ansi, &wide);
    std::wstring shown = Widened(ansi.c_str());
    // Every character of a name in a single-byte code page is one '?' or
    // itself: only then do the places match.
    if (shown.size() < 3 || shown.size() != wide.size()) return text;
    const std::wstring start = shown.substr(0, 3);
    for (size_t at = text.find(start); at != std::wstring::npos; at = text.find(start, at + 1)) {
        size_t length = std::min(shown.size(), text.size() - at);
        if (text.compare(at, length, shown, 0, length) != 0) continue;
        if (length < shown.size() && at + length != text.size()) continue;  // cut only at the end
        text.replace(at, length, wide, 0, length);
        break;
    }
    return text;
}

// The widest a line may be: half the screen, which leaves room for the
// icon, the margins and the frame of the box.
int LineLimit() { return ::GetSystemMetrics(SM_CXSCREEN) / 2; }

// Every line wider than the limit in the message font is broken after the
// last backslash or blank that keeps it within, else where it fills the
// limit; nothing of the text is dropped or changed.
std::wstring Fitted(const std::wstring& text) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return text;
    ::HFONT font = ::CreateFontIndirectW(&metrics.lfMessageFont);
    if (font == nullptr) return text;
    ::HDC dc = ::GetDC(nullptr);
    if (dc == nullptr) {
        ::DeleteObject(font);
        return text;
    }
    ::HGDIOBJ previous = ::SelectObject(dc, font);
    const int limit = LineLimit();
    std::wstring out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        while (!line.empty()) {
            int fit = 0;
            ::SIZE size{};
            if (!::GetTextExtentExPointW(dc, line.c_str(), static_cast<int>(line.size()), limit, &fit, nullptr,
                                         &size) ||
                static_cast<size_t>(fit) >= line.size()) {
                out += line;
                break;
            }
            if (fit < 1) fit = 1;
            size_t cut = line.find_last_of(L"\\ ", static_cast<size_t>(fit - 1));
            size_t take = cut != std::wstring::npos && cut > 0 ? cut + 1 : static_cast<size_t>(fit);
            out += line.substr(0, take);
            out += L'\n';
            line.erase(0, take);
        }
        if (end == std::wstring::npos) break;
        out += L'\n';
        start = end + 1;
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(nullptr, dc);
    ::DeleteObject(font);
    return out;
}

// Windows sizes a message box by its text and buttons, so the box of a
// short text cuts its caption. The box is widened, when it first becomes
// active, to show the caption whole: its text in the caption font, the
// icon and the close button beside it, and the frame; it grows by as much
// on both sides, and never wider than the screen. (The controls keep
// their places: Wine puts a message box's buttons back where it laid them
// out, so the OK button stands left of the middle by half the growth.)
::HHOOK gCaptionHook = nullptr;

int CaptionNeeds(::HWND box) {
    wchar_t title[256];
    int length = ::GetWindowTextW(box, title, 256);
    if (length <= 0) return 0;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return 0;
    ::HFONT font = ::CreateFontIndirectW(&metrics.lfCaptionFont);
    if (font == nullptr) return 0;
    ::HDC dc = ::GetDC(box);
    ::SIZE size{};
    bool measured = false;
    if (dc != nullptr) {
        ::HGDIOBJ previous = ::SelectObject(dc, font);
        measured = ::GetTextExtentPoint32W(dc, title, length, &size) != 0;
        ::SelectObject(dc, previous);
        ::ReleaseDC(box, dc);
    }
    ::DeleteObject(font);
    if (!measured) return 0;
    return size.cx + 2 * ::GetSystemMetrics(SM_CXSIZE) + ::GetSystemMetrics(SM_CXSMICON) +
           2 * ::GetSystemMetrics(SM_CXFRAME) + 24;
}

void WidenForCaption(::HWND box) {
    ::RECT rect;
    if (!::GetWindowRect(box, &rect)) return;
    int width = rect.right - rect.left;
    int needs = std::min(CaptionNeeds(box), ::GetSystemMetrics(SM_CXSCREEN));
    if (needs <= width) return;
    int grow = needs - width;
    int left = std::max(0, static_cast<int>(rect.left) - grow / 2);
    ::SetWindowPos(box, nullptr, left, rect.top, needs, rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

::LRESULT CALLBACK CaptionHook(int code, ::WPARAM wParam, ::LPARAM lParam) {
    ::HHOOK hook = gCaptionHook;
    if (code == HCBT_ACTIVATE) {
        ::HWND box = reinterpret_cast<::HWND>(wParam);
        wchar_t className[16];
        if (::GetClassNameW(box, className, 16) != 0 && ::lstrcmpW(className, L"#32770") == 0) {
            gCaptionHook = nullptr;
            ::UnhookWindowsHookEx(hook);
            WidenForCaption(box);
            return 0;
        }
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    std::wstring shown = Fitted(WithReadableHostName(Widened(text)));
    // One box at a time on the loader's one thread: a hook left from an
    // earlier one (a box that never became active) is dropped first.
    if (gCaptionHook != nullptr) ::UnhookWindowsHookEx(gCaptionHook);
    gCaptionHook = ::SetWindowsHookExW(WH_CBT, CaptionHook, nullptr, ::GetCurrentThreadId());
    int answer = ::MessageBoxW(win32::Real(owner), shown.c_str(), Widened(caption).c_str(), style);
    if (gCaptionHook != nullptr) {
        ::UnhookWindowsHookEx(gCaptionHook);
        gCaptionHook = nullptr;
    }
    return answer;
}

}  // namespace platform
