// UTF-8 output shown on the console in UTF-16.
#include "tools/instset/host/win32/console_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace instset {
namespace host {
namespace win32 {
namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

struct Relay {
    int fd;             // the runtime's descriptor: 1 or 2
    HANDLE console;     // where the text is shown
    HANDLE pipeRead;    // what the thread reads
    HANDLE thread;
};

Relay gRelays[2] = {{1, nullptr, nullptr, nullptr}, {2, nullptr, nullptr, nullptr}};
bool gFinished = false;

// Shows the complete UTF-8 sequences of `pending`, keeping an incomplete
// one at its end for the next read.
void Show(HANDLE console, std::string* pending, bool last) {
    size_t complete = pending->size();
    if (!last) {
        // Back over the continuation bytes of a sequence cut by the read.
        size_t i = complete;
        size_t back = 0;
        while (i > 0 && back < 3 && (static_cast<unsigned char>((*pending)[i - 1]) & 0xC0) == 0x80) {
            --i;
            ++back;
        }
        if (i > 0) {
            const unsigned char lead = static_cast<unsigned char>((*pending)[i - 1]);
            const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > back + 1) complete = i - 1;
        }
    }
    if (complete == 0) return;
    int units = ::MultiByteToWideChar(CP_UTF8, 0, pending->data(), static_cast<int>(complete), nullptr, 0);
    if (units > 0) {
        std::wstring wide(static_cast<size_t>(units), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, pending->data(), static_cast<int>(complete), &wide[0], units);
        DWORD written = 0;
        ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    pending->erase(0, complete);
}

DWORD WINAPI RelayText(void* parameter) {
    Relay* relay = static_cast<Relay*>(parameter);
    std::string pending;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(relay->pipeRead, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        pending.append(buffer, got);
        Show(relay->console, &pending, false);
    }
    Show(relay->console, &pending, true);
    return 0;
}

void Start(Relay* relay, DWORD which) {
    HANDLE console = ::GetStdHandle(which);
    DWORD mode = 0;
    if (console == nullptr || console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return;
    // The progress line moves the cursor with escape sequences.
    ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) return;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        ::CloseHandle(read);
        ::CloseHandle(write);
        return;
    }
    // A handle of the relay's own: _dup2 below closes the runtime's, the
    // standard handle, and puts the pipe in its place.
    HANDLE own = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), console, ::GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        _close(fd);
        ::CloseHandle(read);
        return;
    }
    relay->console = own;
    relay->pipeRead = read;
    relay->thread = ::CreateThread(nullptr, 0, RelayText, relay, 0, nullptr);
    if (relay->thread == nullptr) {
        _close(fd);
        ::CloseHandle(read);
        relay->pipeRead = nullptr;
        return;
    }
    _dup2(fd, relay->fd);
    _close(fd);
    // Each message goes out as it is written, as on the console itself.
    std::setvbuf(relay->fd == 1 ? stdout : stderr, nullptr, _IONBF, 0);
}

void FinishAtExit() { FinishConsoleOutput(); }

}  // namespace

void ShowOutputOnConsole() {
    Start(&gRelays[0], STD_OUTPUT_HANDLE);
    Start(&gRelays[1], STD_ERROR_HANDLE);
    if (gRelays[0].thread != nullptr || gRelays[1].thread != nullptr) std::atexit(FinishAtExit);
}

void FinishConsoleOutput() {
    if (gFinished) return;
    gFinished = true;
    std::fflush(stdout);
    std::fflush(stderr);
    for (Relay& relay : gRelays) {
        if (relay.thread == nullptr) continue;
        // The last write end closes: the thread shows the rest and ends.
        _close(relay.fd);
        ::WaitForSingleObject(relay.thread, 5000);
    }
}

}  // namespace win32
}  // namespace host
}  // namespace instset
