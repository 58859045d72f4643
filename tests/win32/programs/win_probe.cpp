// Reads the shown windows of a caption for the tests: xdotool finds and presses,
// this program reads what they say.
//   win_probe.exe [--wait SECONDS] CAPTION   print the window and its controls
//   win_probe.exe --gone SECONDS CAPTION     wait until no such window is left
//   win_probe.exe --modules CAPTION          the modules of the window's process
//   win_probe.exe --utf8 ...                 the texts as the wide API has them, in UTF-8
// Output, one line each (texts with line breaks as \n):
//   window CLASS LEFT TOP RIGHT BOTTOM VISIBLE|HIDDEN TEXT
//   handle WINDOW OWNER ENABLED|DISABLED         (OWNER 0 when it has none)
//   control ID CLASS LEFT TOP RIGHT BOTTOM TEXT
//   caption TEXT-WIDTH BESIDE     (the caption text's width in the caption
//                                  font; the icon's and close button's)
//   module PATH                                  (--modules)
// Exit code 0 when found (or gone), 1 otherwise.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool gUtf8 = false;  // --utf8

std::string Escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') out += "\\n";
        else if (*p == '\r') out += "\\r";
        else out += *p;
    }
    return out;
}

struct Search {
    const char* caption;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM param) {
    Search* search = reinterpret_cast<Search*>(param);
    char text[512];
    GetWindowTextA(window, text, sizeof text);
    // A dialog being made is there before it is shown; only shown windows count.
    if (std::strcmp(text, search->caption) == 0 && IsWindowVisible(window))
        search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> Find(const char* caption) {
    Search search{caption, {}};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
    char cls[128];
    char text[4096];
    RECT r;
    GetClassNameA(control, cls, sizeof cls);
    // GetWindowText of another process's control gives only its creation
    // text; the control itself answers WM_GETTEXT with what it holds now
    // (a busy one on a loaded machine late: only a hung one is given up).
    text[0] = '\0';
    DWORD_PTR length = 0;
    if (gUtf8) {
        wchar_t wide[1024];
        if (!SendMessageTimeoutW(control, WM_GETTEXT, sizeof wide / sizeof wide[0],
                                 reinterpret_cast<LPARAM>(wide), SMTO_ABORTIFHUNG, 60000, &length) ||
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr) == 0)
            text[0] = '\0';
    } else if (!SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                    SMTO_ABORTIFHUNG, 60000, &length)) {
        text[0] = '\0';
    }
    GetWindowRect(control, &r);
    std::printf("control %d %s %ld %ld %ld %ld %s\n", GetDlgCtrlID(control), cls, r.left, r.top,
                r.right, r.bottom, Escaped(text).c_str());
    return TRUE;
}

void Print(HWND window) {
    char cls[128];
    char text[512];
    RECT r;
    GetClassNameA(window, cls, sizeof cls);
    GetWindowTextA(window, text, sizeof text);
    GetWindowRect(window, &r);
    std::printf("window %s %ld %ld %ld %ld %s %s\n", cls, r.left, r.top, r.right, r.bottom,
                IsWindowVisible(window) ? "VISIBLE" : "HIDDEN", Escaped(text).c_str());
    std::printf("handle %llu %llu %s\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(GetWindow(window, GW_OWNER))),
                IsWindowEnabled(window) ? "ENABLED" : "DISABLED");
    EnumChildWindows(window, PrintControl, 0);
    // What the caption bar has to hold: the caption's text in the caption
    // font, and the icon and close button beside it.
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
        HDC dc = GetDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
        SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
        DeleteObject(font);
        std::printf("caption %ld %d\n", size.cx, GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXSMICON));
    }
}

// Every module loaded in the window's process: the common controls that
// its dialog classes come from among them. (Its DPI awareness is no use
// here: Wine reports per-monitor awareness with or without a manifest.)
void PrintModules(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    if (process == nullptr) return;
    HMODULE modules[512];
    DWORD bytes = 0;
    if (K32EnumProcessModules(process, modules, sizeof modules, &bytes)) {
        DWORD count = bytes / sizeof modules[0];
        for (DWORD m = 0; m < count && m < 512; ++m) {
            char path[MAX_PATH];
            if (K32GetModuleFileNameExA(process, modules[m], path, sizeof path) != 0)
                std::printf("module %s\n", path);
        }
    }
    CloseHandle(process);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 0;
    bool gone = false;
    bool modules = false;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--utf8") == 0) {
        gUtf8 = true;
        i += 1;
    }
    if (i + 1 < argc && std::strcmp(argv[i], "--modules") == 0) {
        modules = true;
        i += 1;
    }
    if (i + 1 < argc && (std::strcmp(argv[i], "--wait") == 0 || std::strcmp(argv[i], "--gone") == 0)) {
        gone = std::strcmp(argv[i], "--gone") == 0;
        seconds = std::atoi(argv[i + 1]);
        i += 2;
    }
    if (i + 1 != argc) {
        std::fprintf(stderr, "usage: win_probe.exe [--utf8] [--wait|--gone SECONDS | --modules] CAPTION\n");
        return 2;
    }
    const char* caption = argv[i];
    for (int tenths = 0;; ++tenths) {
        std::vector<HWND> found = Find(caption);
        if (gone && found.empty()) return 0;
        if (!gone && !found.empty()) {
            for (HWND w : found) modules ? PrintModules(w) : Print(w);
            return 0;
        }
        if (tenths >= seconds * 10) return 1;
        Sleep(100);
    }
}
