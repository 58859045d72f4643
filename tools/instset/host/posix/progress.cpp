// instset extract shows no progress on the way: it reports what it did
// when it is done, and it must never open a desktop window (the loader's
// back end would, without a terminal) nor take a Cancel there for the end
// of the extraction. Linked as an object, so that the back end's progress
// never comes in.
#include "platform/platform.h"

namespace platform {

void ShowExtractProgress(const char*, const char*, int64_t, int64_t) {}
void EndExtractProgress() {}

}  // namespace platform
