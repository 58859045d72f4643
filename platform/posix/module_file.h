// The running program's own file, which the loader reads its install set
// from. Its path is only a name: by the time it is opened another file can
// stand there (or, in a shared directory, another user's beside it). The
// file the process was started from is the one the kernel keeps for it.
#pragma once

#include <string>

namespace platform {
namespace posix {

// The DOS path of the running program's file, empty when it has none (the
// file was removed, or lies outside every drive).
std::string ModuleDosPath();

// True when dosPath names the running program's own file (exactly as
// GetModuleFileName gives it); FileOpenRead then opens the file the process
// was started from, not what the path names now.
bool IsOwnProgramFile(const char* dosPath);

}  // namespace posix
}  // namespace platform
