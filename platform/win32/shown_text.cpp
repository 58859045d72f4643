// Names and paths in messages: Windows paths are shown as they are, with
// their backslashes; a name's control characters are escaped, and where
// the ANSI code page is UTF-8 also what is no UTF-8 and the direction
// overrides.
#include "platform/shared/shown_escapes.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

ShownEscapeRules Rules() { return ShownEscapeRules{::GetACP() == CP_UTF8, false}; }

}  // namespace

int ShownText(const char* text, char* buffer, int capacity) {
    return EscapeForShowing(text, Rules(), buffer, capacity);
}

int ShownPath(const char* path, char* buffer, int capacity) {
    return EscapeForShowing(path, Rules(), buffer, capacity);
}

}  // namespace platform
