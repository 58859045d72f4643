// Window timers on the real API.
#include "platform/win32/seams.h"
#include "platform/win32/win32.h"

namespace platform {

using win32::Real;

UINT SetTimer(HWND window, UINT id, UINT milliseconds) {
    // The ticks are WM_TIMER messages to the window: no timer procedure.
    return static_cast<UINT>(::SetTimer(Real(window), id, win32::seams::TimerPeriod(milliseconds), nullptr));
}

BOOL KillTimer(HWND window, UINT id) { return ::KillTimer(Real(window), id); }

}  // namespace platform
