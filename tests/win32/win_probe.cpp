// Reads the shown windows of a caption for the tests: xdotool finds and presses,
// this program reads what they say.
//   win_probe.exe [--wait SECONDS] CAPTION   print the window and its controls
//   win_probe.exe --gone SECONDS CAPTION     wait until no such window is left
// Output, one line each (texts with line breaks as \n):
//   window CLASS LEFT TOP RIGHT BOTTOM VISIBLE|HIDDEN TEXT
//   control ID CLASS LEFT TOP RIGHT BOTTOM TEXT
// Exit code 0 when found (or gone), 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    char text[1024];
    RECT r;
    GetClassNameA(control, cls, sizeof cls);
    // GetWindowText of another process's control gives only its creation
    // text; the control itself answers WM_GETTEXT with what it holds now.
    text[0] = '\0';
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 2000, &length))
        text[0] = '\0';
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
    EnumChildWindows(window, PrintControl, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 0;
    bool gone = false;
    int i = 1;
    if (i + 1 < argc && (std::strcmp(argv[i], "--wait") == 0 || std::strcmp(argv[i], "--gone") == 0)) {
        gone = std::strcmp(argv[i], "--gone") == 0;
        seconds = std::atoi(argv[i + 1]);
        i += 2;
    }
    if (i + 1 != argc) {
        std::fprintf(stderr, "usage: win_probe.exe [--wait|--gone SECONDS] CAPTION\n");
        return 2;
    }
    const char* caption = argv[i];
    for (int tenths = 0;; ++tenths) {
        std::vector<HWND> found = Find(caption);
        if (gone && found.empty()) return 0;
        if (!gone && !found.empty()) {
            for (HWND w : found) Print(w);
            return 0;
        }
        if (tenths >= seconds * 10) return 1;
        Sleep(100);
    }
}
