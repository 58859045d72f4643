// The Windows directory, where the setup program reports its end (the key
// Active in "orvane.ini"). Without one it could never report it, and the
// loader would wait the whole hour for nothing: the run ends before the
// work directory is chosen, with a report that names the directory and
// the reason.
#include "loader/driver.h"
#include "loader/loader.h"

using namespace platform;

namespace {

// Named in the report.
char szWindowsDir[kPathCapacity];

}  // namespace

int CheckWindowsDirectory(LoaderContext* ctx) {
    if (WindowsDirectoryUsable(szWindowsDir, kPathCapacity)) return 1;
    RecordFileFailure(ctx, LS_ERR_WINDIR, szWindowsDir);
    return 0;
}
