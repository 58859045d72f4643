// The rules an entry name must meet: a plain file name, the core's own
// rule on every platform; the Windows rules beside it for the words of
// instset (platform/windows_names.h).
#include "installset/installset.h"

using namespace platform;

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

int EntryNameFaults(const char* name, int length) {
    if (!IsPlainFileName(name, length)) return NAME_NOT_PLAIN;
    return WindowsNameFaults(name, length);
}
