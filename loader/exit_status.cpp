// The exit status of a run: how it ended, as a number for whoever started
// the package.
#include "loader/loader.h"

using namespace platform;

int RunExitStatus(const LoaderContext* ctx) {
    switch (ctx->nStatus) {
        case LS_OK: {
            // The setup program's own failure (an inner installer's 3010,
            // "restart needed") reaches the caller once the wait is over.
            int setupStatus = 0;
            if (SetupProgramExitStatus(&setupStatus) && setupStatus != 0) return setupStatus;
            return EXIT_DONE;
        }
        case LS_ERR_OPEN:
            // orvane.ini in the Windows directory cannot be taken: the
            // setup program could never report its end there.
            if (ctx->fProfileFault != 0) return EXIT_NO_WORK_DIRECTORY;
            return EXIT_DAMAGED;
        case LS_ERR_WRITE:
        case LS_ERR_READ:
        case LS_ERR_SEEK:
        case LS_ERR_SELF:
            return EXIT_DAMAGED;
        case LS_CANCELLED:
            // The automatic choice found no room (or none for the user's
            // last answer before nobody could be asked), found no parent
            // and nobody could be asked, or the user cancelled.
            if (ctx->fNoRoom != 0) return EXIT_NO_ROOM;
            if (ctx->fNobodyAsked != 0) return EXIT_NO_WORK_DIRECTORY;
            return EXIT_CANCELLED;
        case LS_ERR_EXEC:
            return EXIT_NOT_STARTED;
        case LS_ERR_WORKDIR:
        case LS_ERR_WINDIR:
        default:
            return EXIT_NO_WORK_DIRECTORY;
    }
}
