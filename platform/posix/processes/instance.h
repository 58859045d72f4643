// The per-user instance lock: one loader of a user runs at a time.
#pragma once

namespace platform {
namespace posix {

// Takes the per-user instance lock for the life of the process: true
// when no other loader of this user holds it, false when one does.
bool TakeInstanceLock();

// True when this process holds the lock itself (TakeInstanceLock also
// answers true where no lock can be had at all).
bool HoldsInstanceLock();

}  // namespace posix
}  // namespace platform
