// The message queue: posted messages in the order posted, then the quit
// message, then due timers, as on Windows. GetMessage blocks while nothing
// is due, in ppoll() on the ending-signal pipe with the time to the next
// timer as its timeout: a loader that waits an hour for its setup program
// sleeps in the kernel all that time. It wakes, too, when a child has
// ended, and reaps the started programs' keepers that have ended (so none
// stays a zombie while the loader waits on).
//
// An ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...) ends the run the way the
// completion monitor does: the next GetMessage destroys every top-level
// window, so the loader's WM_DESTROY removes what it extracted and posts
// the quit message.
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/system/errno_kept.h"
#include "platform/posix/messages/message_queue.h"
#include "platform/posix/processes/program_start.h"
#include "platform/posix/processes/run_signals.h"
#include "platform/posix/seam_state.h"
#include "platform/posix/messages/window_table.h"

namespace platform {
namespace posix {

void ForgetWindowClasses();  // windows.cpp
void ForgetTimers();         // timers.cpp

namespace {

struct Queue {
    std::deque<MSG> posted;
    bool quitPosted = false;
    int quitCode = 0;
    bool endSignalHandled = false;
};

Queue& Q() {
    static Queue queue;
    return queue;
}

bool InRange(UINT message, UINT first, UINT last) {
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
}

void EndRunOnSignal() {
    Queue& q = Q();
    if (q.endSignalHandled || !EndRequested()) return;
    q.endSignalHandled = true;
    // Every top-level window with a procedure; dialogs end through their
    // own loops, which look at the signal themselves.
    for (HWND window : AllWindows()) {
        Window* w = FindWindow(window);
        if (w != nullptr && !w->isControl && w->windowProc != nullptr) DestroyWindow(window);
    }
}

bool TakePosted(MSG* msg, HWND filter, UINT first, UINT last) {
    auto& posted = Q().posted;
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (filter != nullptr && it->hwnd != filter) continue;
        if (!InRange(it->message, first, last)) continue;
        *msg = *it;
        posted.erase(it);
        return true;
    }
    return false;
}

// Sleeps until `deadline` (or for ever when there is none) or until an
// ending signal arrives.
void Wait(bool haveDeadline, int64_t deadline) {
    if (seams::state::TestClockActive()) {
        // The test clock jumps to the next timer instead of sleeping.
        if (!haveDeadline) {
            std::fprintf(stderr, "loader: GetMessage would wait for ever (no timer, no message)\n");
            std::abort();
        }
        seams::state::AdvanceTestClockTo(deadline);
        return;
    }
    struct timespec timeout;
    struct timespec* timeoutPointer = nullptr;
    if (haveDeadline) {
        int64_t left = deadline - ClockNow();
        if (left <= 0) return;
        timeout.tv_sec = static_cast<time_t>(left / 1000000000);
        timeout.tv_nsec = static_cast<long>(left % 1000000000);
        timeoutPointer = &timeout;
    }
    // A negative descriptor is left out by ppoll.
    struct pollfd fds[3] = {{EndSignalFd(), POLLIN, 0}, {ChildSignalFd(), POLLIN, 0}, {SetupEndFd(), POLLIN, 0}};
    // EINTR is a signal: the caller looks again at what is due.
    ppoll(fds, 3, timeoutPointer, nullptr);
    if (fds[1].revents != 0) {
        DrainChildSignal();
        ReapStartedPrograms();
    }
    if (fds[2].revents != 0) ReadSetupEnd();
}

}  // namespace

void DropPostedMessages(HWND window) {
    auto& posted = Q().posted;
    for (auto it = posted.begin(); it != posted.end();) {
        if (it->hwnd == window) it = posted.erase(it);
        else ++it;
    }
}

void ResetMessageLayer() {
    Q() = Queue();
    ForgetTimers();
    ForgetWindowClasses();
}

}  // namespace posix

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && posix::FindWindow(window) == nullptr) return 0;
    posix::Q().posted.push_back(MSG{window, message, wParam, lParam});
    return 1;
}

void PostQuitMessage(int exitCode) {
    posix::Q().quitPosted = true;
    posix::Q().quitCode = exitCode;
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
    posix::ErrnoKept keep;
    posix::Queue& q = posix::Q();
    for (;;) {
        posix::EndRunOnSignal();
        if (posix::TakePosted(msg, window, first, last)) return 1;
        if (q.quitPosted) {
            q.quitPosted = false;
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0};
            return 0;
        }
        int64_t now = posix::ClockNow();
        HWND timerWindow = nullptr;
        UINT id = 0;
        if (posix::InRange(WM_TIMER, first, last) && posix::TakeDueTimer(now, window, &timerWindow, &id)) {
            *msg = MSG{timerWindow, WM_TIMER, static_cast<WPARAM>(id), 0};
            return 1;
        }
        int64_t due = 0;
        bool haveDue = posix::NextTimerDue(&due);
        posix::Wait(haveDue, due);
    }
}

BOOL EndOfRunRequested() { return posix::EndRequested() ? 1 : 0; }

void RequestEndOfRun() { posix::RequestEnd(); }

BOOL TranslateMessage(const MSG*) { return 0; }  // no keyboard input reaches the window

LRESULT DispatchMessage(const MSG* msg) {
    LRESULT result = 0;
    if (posix::Window* w = posix::FindWindow(msg->hwnd)) {
        if (w->windowProc != nullptr)
            result = w->windowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    }
    seams::state::NoteDispatched(*msg, result);
    return result;
}

}  // namespace platform
