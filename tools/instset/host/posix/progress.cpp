// instset extract shows no progress on the way: it reports what it did
// when it is done, and it must never open a desktop window (the loader's
// back end would, without a terminal) nor take a Cancel there for the end
// of the extraction. The back end is linked without its progress for a
// host tool (LOADER_HOST_TOOL), so these are the only ones in the program.
#include "platform/platform.h"

namespace platform {

void ShowExtractProgress(const char*, const char*, int64_t, int64_t) {}
void EndExtractProgress() {}

}  // namespace platform
