// The services of the layer that are not file operations leave errno as
// their caller left it, unless they report a failure of their own, as the
// Windows services leave the C runtime's errno: a question (is this parent
// private?), a profile update, a message box or the terminal puts no error
// of theirs where their caller looks for one. (The names shown in a report,
// ShownPath and GetModuleHostName, need not: a failure's error is in the
// record before they are called.)
#pragma once

#include <cerrno>

namespace platform {
namespace posix {

class ErrnoKept {
public:
    ErrnoKept() : saved_(errno) {}
    ~ErrnoKept() {
        if (!released_) errno = saved_;
    }
    // The service failed: errno says why.
    void Release() { released_ = true; }
    ErrnoKept(const ErrnoKept&) = delete;
    ErrnoKept& operator=(const ErrnoKept&) = delete;

private:
    int saved_;
    bool released_ = false;
};

}  // namespace posix
}  // namespace platform
