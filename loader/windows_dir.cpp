// The Windows directory, where the setup program reports its end (the key
// Active in "orvane.ini"). Without one it could never report it, and the
// loader would wait the whole hour for nothing: the run ends before the
// work directory is chosen, with a report that names the directory and
// the reason. So does a profile file there that the loader cannot take.
#include <cerrno>

#include "loader/driver.h"
#include "loader/loader.h"
#include "monitor/handshake.h"

using namespace platform;

int CheckWindowsDirectory(LoaderContext* ctx) {
    // The directory and the file are named in the report as the host names
    // them.
    if (!WindowsDirectoryUsable(ctx->szFailureObject, kPathCapacity)) {
        RecordFileFailure(ctx, LS_ERR_WINDIR, ctx->szFailureObject, errno);
        return 0;
    }
    // A profile file that the loader could neither read nor change (a link
    // on POSIX) would leave the setup program's report unseen: the file is
    // named with the reason, as a file that cannot be opened.
    if (!ProfileFileUsable(kProfileFile, ctx->szFailureObject, kPathCapacity)) {
        RecordFileFailure(ctx, LS_ERR_OPEN, ctx->szFailureObject, errno);
        ctx->fProfileFault = 1;  // for the exit status
        return 0;
    }
    return 1;
}
