// Names and paths in messages: the layer's code page is UTF-8, and the
// user knows the host's paths, not the DOS view of them. A backslash is no
// separator in a host path, so it is doubled there and nothing a name
// holds can pass for an escape.
#include <string>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"
#include "platform/shared/shown_escapes.h"

namespace platform {

int ShownText(const char* text, char* buffer, int capacity) {
    return EscapeForShowing(text, ShownEscapeRules{true, true}, buffer, capacity);
}

int ShownPath(const char* path, char* buffer, int capacity) {
    std::string host;
    if (path != nullptr && path[0] != '\0' && posix::HostPathFor(path, &host))
        return EscapeForShowing(host.c_str(), ShownEscapeRules{true, true}, buffer, capacity);
    return EscapeForShowing(path, ShownEscapeRules{true, false}, buffer, capacity);
}

}  // namespace platform
