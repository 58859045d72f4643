// The rules an entry name must meet: a plain file name, and one that names
// a file of its own on Windows as well.
#include "installset/installset.h"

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

}  // namespace

bool IsPlainFileName(const char* name, int length) {
    if (length < 1 || length > kMaxEntryName) return false;
    for (int i = 0; i < length; ++i) {
        char c = name[i];
        if (c == '\0' || c == '\\' || c == '/' || c == ':') return false;
    }
    if (length == 1 && name[0] == '.') return false;
    if (length == 2 && name[0] == '.' && name[1] == '.') return false;
    return true;
}

bool IsDeviceName(const char* name, int length) {
    int stem = 0;
    while (stem < length && name[stem] != '.') ++stem;
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : kDevices)
        if (StemIs(name, stem, device)) return true;
    if (stem != 4 || name[3] < '1' || name[3] > '9') return false;
    return StemIs(name, 3, "COM") || StemIs(name, 3, "LPT");
}

int EntryNameFaults(const char* name, int length) {
    if (!IsPlainFileName(name, length)) return NAME_NOT_PLAIN;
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
