// The rules Windows applies to a file name, for whoever must know whether
// a name names a file of its own there: the Win32 back end, and instset,
// which checks the names of a package for a Windows loader on any host.
//
// Plain computation over bytes: no system header, no part of a back end,
// so both back ends and the host tools can use it.
#pragma once

namespace platform {

// The Windows rules a file name (no directory part, 1 byte or more) breaks,
// as bits.
enum WindowsNameFault {
    NAME_CONTROL_CHARACTER = 2,     // a byte below 32: Windows refuses the name
    NAME_RESERVED_CHARACTER = 4,    // one of < > " | ? *: Windows refuses the name
    NAME_ENDS_IN_DOT_OR_BLANK = 8,  // Windows drops it and creates another name
    NAME_DEVICE = 16,               // Windows opens the device instead of a file
};

// The faults that Windows does not refuse: the data would go to another
// file or into a device while the creation reports success.
const int kNameFaultsWindowsHides = NAME_ENDS_IN_DOT_OR_BLANK | NAME_DEVICE;

// 0 for a name Windows creates as it is given, else the WindowsNameFault
// bits it breaks. length is at least 1.
int WindowsNameFaults(const char* name, int length);

// True when Windows, asked to create a file of this name, creates one of
// another name or opens a device instead (kNameFaultsWindowsHides).
bool WindowsNameNamesAnotherFile(const char* name, int length);

// True when the part before the first dot, trailing blanks dropped, is
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, or COM or LPT followed by
// 1 to 9 or a superscript one, two or three (as Windows-1252 has them:
// bytes B9, B2, B3), ASCII case ignored. This holds for volume links as
// well as files: opening one of these opens the device.
bool IsDeviceName(const char* name, int length);

}  // namespace platform
