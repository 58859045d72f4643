// The services of the layer that are not file operations leave errno as
// their caller left it, unless they report a failure of their own: the
// loader saves errno when a file operation fails, and a profile update, a
// message box or the terminal on the way there must not put an error of
// theirs in that report.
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
