// The completion monitor's decision for one tick.
#include "monitor/decision.h"

namespace {

// The limit of a setup that never set Active has run out: it ends the wait
// only when nothing of the setup is left. Programs the platform has lost
// sight of are not waited for: what they still use of the work directory
// keeps it all the same.
MonitorAction LimitReached(const MonitorView& v) {
    if (v.inUse || (v.programsRunning && v.programsFollowed)) return MA_WAIT_WHILE_IN_USE;
    return MA_END;
}

// The setup side has finished, or the deleter's limit has run out (a
// setup that speaks the handshake has said by it that it is done): the
// files go unless another process still uses them.
MonitorAction Finished(const MonitorView& v) { return v.inUse ? MA_WAIT_WHILE_IN_USE : MA_END; }

}  // namespace

MonitorAction MonitorDecide(const MonitorView& v) {
    if (v.active) return v.seen == 1 ? MA_NONE : MA_BEGIN_SETUP_WAIT;

    if (v.seen == 1) {
        if (!v.deleterLoaded) return Finished(v);
        return v.countdown == 0 ? Finished(v) : MA_COUNT;
    }

    // Active never seen. Nothing that was started runs any more: nobody is
    // left to set it, and the setup has finished as though it had set
    // Active and cleared it.
    bool endedUnseen = v.countdown > 0 && !v.programsRunning;
    if (endedUnseen) return v.deleterLoaded ? MA_BEGIN_AND_COUNT : Finished(v);
    return v.countdown == 0 ? LimitReached(v) : MA_COUNT;
}
