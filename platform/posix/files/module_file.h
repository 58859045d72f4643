// The running program's own file, which the loader reads its install set
// from. Its path is only a name: by the time it is opened another file can
// stand there (or, in a shared directory, another user's beside it). The
// file the process was started from is the one the kernel keeps for it.
#pragma once

#include <string>

namespace platform {
namespace posix {

// The host path of the running program's file, empty when it is not known.
std::string ModuleHostPath();

// The DOS path of the running program's file, empty (errno saying why) when
// it has none: the file lies outside every drive, a name on its way holds
// a backslash, or the path is longer than a DOS path can be.
std::string ModuleDosPath();

// True when dosPath names the running program's own file (exactly as
// GetModuleFileName gives it); FileOpenRead then opens the file the process
// was started from, not what the path names now.
bool IsOwnProgramFile(const char* dosPath);

}  // namespace posix
}  // namespace platform
