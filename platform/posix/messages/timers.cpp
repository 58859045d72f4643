// Window timers and the clock they run on.
//
// A timer is a period and the moment it is next due, on CLOCK_MONOTONIC
// (a change of the wall clock moves no tick). Ticks are not queued: a timer
// that is due is reported once by GetMessage when nothing is posted, and
// then rescheduled one period on; periods missed meanwhile are skipped, so
// a loader that was stopped for an hour gets one tick, not 1800.
#include <time.h>

#include <map>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/messages/message_queue.h"
#include "platform/posix/seam_state.h"
#include "platform/posix/messages/window_table.h"

namespace platform {
namespace posix {
namespace {

const int64_t kNanosecondsPerMillisecond = 1000000;
// Windows raises shorter periods to this.
const UINT kMinimumPeriodMs = 10;

struct Timer {
    int64_t periodNs;
    int64_t dueNs;
    uint64_t order;  // timers due together tick in the order they were set
};

typedef std::pair<uintptr_t, UINT> TimerKey;  // window, identifier

struct Timers {
    std::map<TimerKey, Timer> timers;
    uint64_t nextOrder = 0;
};

Timers& T() {
    static Timers timers;
    return timers;
}

uintptr_t Key(HWND window) { return reinterpret_cast<uintptr_t>(window); }

}  // namespace

int64_t ClockNow() {
    int64_t seamNow = 0;
    if (seams::state::TestClockNow(&seamNow)) return seamNow;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool TakeDueTimer(int64_t now, HWND filter, HWND* window, UINT* id) {
    auto& timers = T().timers;
    auto best = timers.end();
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (filter != nullptr && it->first.first != Key(filter)) continue;
        if (it->second.dueNs > now) continue;
        if (best == timers.end() || it->second.dueNs < best->second.dueNs ||
            (it->second.dueNs == best->second.dueNs && it->second.order < best->second.order))
            best = it;
    }
    if (best == timers.end()) return false;
    Timer& timer = best->second;
    timer.dueNs += timer.periodNs;
    if (timer.dueNs <= now) timer.dueNs = now + timer.periodNs;
    *window = reinterpret_cast<HWND>(best->first.first);
    *id = best->first.second;
    return true;
}

bool NextTimerDue(int64_t* when) {
    bool any = false;
    for (const auto& entry : T().timers) {
        if (!any || entry.second.dueNs < *when) *when = entry.second.dueNs;
        any = true;
    }
    return any;
}

void KillWindowTimers(HWND window) {
    auto& timers = T().timers;
    for (auto it = timers.begin(); it != timers.end();) {
        if (it->first.first == Key(window)) it = timers.erase(it);
        else ++it;
    }
}

void ForgetTimers() { T() = Timers(); }

}  // namespace posix

UINT SetTimer(HWND window, UINT id, UINT milliseconds) {
    // Timers belong to windows here; the loader has no use for the others.
    if (posix::FindWindow(window) == nullptr) return 0;
    if (seams::ShouldFail(seams::Op::SetTimer)) return 0;
    if (milliseconds < posix::kMinimumPeriodMs) milliseconds = posix::kMinimumPeriodMs;
    int64_t period = static_cast<int64_t>(milliseconds) * posix::kNanosecondsPerMillisecond;
    // Setting an identifier again starts its new period now.
    posix::Timer timer = {period, posix::ClockNow() + period, posix::T().nextOrder++};
    posix::T().timers[posix::TimerKey(posix::Key(window), id)] = timer;
    return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT id) {
    return posix::T().timers.erase(posix::TimerKey(posix::Key(window), id)) != 0;
}

}  // namespace platform
