// The completion monitor: on each tick of its timer it decides whether the
// setup program has finished, from the key Active in the section Loader of
// "orvane.ini" and from whether the setup's deleter module _ZURAD runs.
//
// Handshake with the setup side: the setup program keeps Active nonzero
// while it runs and sets it back to 0 (or removes it) when it has finished;
// the loader then keeps the extracted files while _ZURAD is loaded, for at
// most 120 further ticks of 30 s. A setup program that never sets Active is
// given 1801 ticks of 2 s, unless the platform can tell that it has ended
// with everything it started (StartedProgramsRunning): the first tick that
// finds so ends the wait as a tick that reads 0 after Active was seen does
// (fSetupSeen is set then too). Whatever ends the wait, the files stay
// while another process uses the work directory (WorkDirectoryInUse), and
// a limit ends it only once nothing of the setup runs: the decision is
// MonitorDecide's (decision.h); the tick reads the world and acts.
#pragma once

#include <cstdint>

#include "loader/loader.h"
#include "monitor/handshake.h"
#include "platform/platform.h"

const platform::UINT IDT_MONITOR = 666;
const platform::UINT kMonitorFirstPeriodMs = 2000;    // until Active is first seen
const platform::UINT kMonitorSetupPeriodMs = 30000;   // from then on
const int16_t kCountdownUntilSeen = 1800;
const int16_t kCountdownAfterSeen = 120;

// The monitor's state as its wait begins, before its timer is first armed:
// the setup side not seen yet (fSetupSeen 0), kCountdownUntilSeen ticks.
void BeginMonitoring(LoaderContext* ctx);

// One tick of a timer of the main window; acts only on IDT_MONITOR. Ends
// the run by destroying the window once the setup has finished or the
// wait has run out. Always 1.
platform::LRESULT MonitorTick(platform::HWND hWnd, platform::UINT idTimer);

// When a timer cannot be armed, nothing would ever end the wait. The
// setup program is running on the extracted files, so they are left for
// it (the register is emptied without removing anything) and the run ends.
void EndWithoutTimer(platform::HWND hWnd);
