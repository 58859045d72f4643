// The processes of the machine as /proc shows them: what the module lookup
// and the look for users of the work directory read alike. Every file of
// a process is read through one descriptor of its /proc directory, so that
// a process that ends meanwhile, and a new one that gets its pid, cannot
// mix their answers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace platform {
namespace posix {

// Up to capacity bytes of a small file of a process's /proc directory;
// false when it cannot be read.
bool ReadProcFile(int processDir, const char* name, std::string* contents, size_t capacity);

// The process has ended and only its exit status is left (or it is gone).
bool IsZombie(int processDir);

// The process runs as the loader's user: its real and its effective user
// are the loader's. A process whose status cannot be read does not.
bool RunsAsOurUser(int processDir);

// Calls visit with the pid and an O_PATH descriptor of the /proc directory
// of every process of the loader's user that has not ended, until visit
// answers true; the descriptor is closed after the call. True when a visit
// answered true.
bool ForEachProcessOfOurUser(const std::function<bool(pid_t pid, int processDir)>& visit);

}  // namespace posix
}  // namespace platform
