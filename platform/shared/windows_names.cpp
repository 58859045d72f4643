// The Windows rules of a file name, byte by byte.
#include "platform/windows_names.h"

#include "platform/platform.h"

namespace platform {
namespace {

const char kWindowsRefuses[] = "<>\"|?*";

bool IsOneOf(char c, const char* set) {
    for (; *set != '\0'; ++set)
        if (c == *set) return true;
    return false;
}

// The part before the first dot, trailing blanks dropped, compared with a
// device name without regard to ASCII case.
bool StemIs(const char* name, int stemLength, const char* device) {
    int i = 0;
    for (; i < stemLength && device[i] != '\0'; ++i)
        if (AsciiUpper(name[i]) != device[i]) return false;
    return i == stemLength && device[i] == '\0';
}

// The digits Windows takes after COM and LPT: 1 to 9, and the superscript
// digits one, two and three (bytes B9, B2 and B3 of Windows-1252, the code
// points U+00B9, U+00B2 and U+00B3).
bool IsPortDigit(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return (b >= '1' && b <= '9') || b == 0xB9 || b == 0xB2 || b == 0xB3;
}

}  // namespace

bool IsDeviceName(const char* name, int length) {
    int stem = 0;
    while (stem < length && name[stem] != '.') ++stem;
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kDevices)
        if (StemIs(name, stem, device)) return true;
    if (stem != 4 || !IsPortDigit(name[3])) return false;
    return StemIs(name, 3, "COM") || StemIs(name, 3, "LPT");
}

int WindowsNameFaults(const char* name, int length) {
    if (length < 1) return 0;
    int faults = 0;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 32) faults |= NAME_CONTROL_CHARACTER;
        if (IsOneOf(name[i], kWindowsRefuses)) faults |= NAME_RESERVED_CHARACTER;
    }
    char last = name[length - 1];
    if (last == '.' || last == ' ') faults |= NAME_ENDS_IN_DOT_OR_BLANK;
    if (IsDeviceName(name, length)) faults |= NAME_DEVICE;
    return faults;
}

bool WindowsNameNamesAnotherFile(const char* name, int length) {
    return (WindowsNameFaults(name, length) & kNameFaultsWindowsHides) != 0;
}

}  // namespace platform
