// The completion monitor's decision for one tick of its timer, from what
// the tick has seen of the world: no process, no file, no clock is looked
// at here, so every case can be tried as a row of a table.
//
// The handshake of a setup program that speaks it: Active nonzero while it
// runs (no limit then); Active back at 0 ends the wait at once unless the
// deleter _ZURAD runs, which is given 120 counted ticks. A setup program
// that never sets Active is given 1800 counted ticks; once it and every
// program the run follows have ended, that wait ends at the next tick, as
// though Active had been set and cleared.
//
// Whatever ends the wait, nothing still in use is removed: while another
// process uses the work directory (an open file, a loaded image, its
// working directory) the wait goes on, tick by tick and without limit,
// and nothing is counted. The limit of a setup that never set Active ends
// the wait only once nothing of the setup is left: nothing in use, and
// none of the programs the run follows still running. (The deleter's limit
// after Active was cleared is the handshake's: the setup has said that it
// is done, and only what is in use holds the files.)
#pragma once

#include <cstdint>

// What one tick has seen. Of the world only what the tick needs is looked
// up: the rest is only read when Active reads 0.
struct MonitorView {
    bool active;            // Active reads nonzero
    int16_t seen;           // fSetupSeen
    int16_t countdown;      // nCountdown
    bool deleterLoaded;     // a module _ZURAD runs
    bool programsRunning;   // the setup program or a program of its tree runs, or the platform cannot tell
    bool programsFollowed;  // the platform follows every program it started (else programsRunning is a guess)
    bool inUse;             // another process uses the work directory
};

enum MonitorAction {
    MA_NONE,               // nothing changes on this tick
    MA_COUNT,              // nCountdown lowered by one
    MA_BEGIN_SETUP_WAIT,   // period 30 s, nCountdown 120, fSetupSeen 1
    MA_BEGIN_AND_COUNT,    // the same, then nCountdown lowered by one (119)
    MA_WAIT_WHILE_IN_USE,  // the wait would end, but something of the setup is left: nothing changes
    MA_END,                // the wait has ended: the files go
};

// Whether the decision needs the world beyond Active: only when it reads 0.
inline bool MonitorNeedsWorld(bool active) { return !active; }

MonitorAction MonitorDecide(const MonitorView& view);
