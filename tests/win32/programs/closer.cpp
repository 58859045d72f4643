// Closes a window from outside, as taskkill without /F does:
//   closer.exe close CLASS              posts WM_CLOSE to the window of
//                                       class CLASS at once
//   closer.exe close CLASS FIRST LAST   the same once the file FIRST
//                                       exists; then looks for LAST
//   closer.exe kill CLASS               ends the window's process at once
//   closer.exe endsession CLASS         ends the session for the window, as
//                                       the system does: WM_QUERYENDSESSION
//                                       (printing "queued" once it waits in
//                                       the window's queue, then its answer,
//                                       "query N"), then WM_ENDSESSION (TRUE)
// With FIRST, close prints "waiting" once it looks for it (the caller
// starts the window's program only then), then "posted, LAST absent" with
// exit code 0, or "posted, LAST present" with exit code 3: LAST may have
// been there before the close, which then tells nothing, so the window's
// process is ended and the caller can try again. Exit code 1 when FIRST
// never appears (within 90 s) or there is no such window, 2 for a wrong
// command line.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool Kill(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return false;
    bool ended = TerminateProcess(process, 9) && WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

bool answered = false;
LRESULT answer = 0;

void CALLBACK QueryAnswered(HWND, UINT, ULONG_PTR, LRESULT result) {
    answer = result;
    answered = true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "kill") == 0) {
        HWND window = FindWindowA(argv[2], nullptr);
        return window == nullptr || Kill(window) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "endsession") == 0) {
        HWND window = FindWindowA(argv[2], nullptr);
        if (window == nullptr) return 1;
        // Sent as the system sends it, but without waiting in the send:
        // "queued" once the query waits in the window's queue, so that a
        // caller that holds the window's process knows it is there.
        if (!SendMessageCallbackA(window, WM_QUERYENDSESSION, 0, 0, QueryAnswered, 0)) return 1;
        std::printf("queued\n");
        std::fflush(stdout);
        ULONGLONG deadline = GetTickCount64() + 120000;
        while (!answered && GetTickCount64() < deadline) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        if (!answered) {
            std::printf("no answer to WM_QUERYENDSESSION\n");
            return 1;
        }
        std::printf("query %lu\n", static_cast<unsigned long>(answer));
        std::fflush(stdout);
        // The window may be gone by now: the send then fails at once.
        DWORD_PTR ended = 0;
        SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 120000, &ended);
        return 0;
    }
    if ((argc != 3 && argc != 5) || std::strcmp(argv[1], "close") != 0) {
        std::fprintf(stderr, "usage: closer.exe close CLASS [FIRST LAST] | closer.exe kill CLASS | "
                             "closer.exe endsession CLASS\n");
        return 2;
    }
    const char* className = argv[2];
    if (argc == 3) {
        HWND window = FindWindowA(className, nullptr);
        return window != nullptr && PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    const char* first = argv[3];
    const char* last = argv[4];
    std::printf("waiting\n");
    std::fflush(stdout);
    // Looks often, so that the close comes soon after the first file.
    ULONGLONG deadline = GetTickCount64() + 180000;
    while (!Exists(first)) {
        if (GetTickCount64() > deadline) {
            std::printf("%s never appeared\n", first);
            return 1;
        }
        Sleep(1);
    }
    HWND window = FindWindowA(className, nullptr);
    if (window == nullptr || !PostMessageA(window, WM_CLOSE, 0, 0)) {
        std::printf("no window of class %s\n", className);
        return 1;
    }
    if (!Exists(last)) {
        std::printf("posted, %s absent\n", last);
        return 0;
    }
    std::printf("posted, %s present\n", last);
    Kill(window);
    return 3;
}
