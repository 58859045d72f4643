// The work-directory choice: a fresh "QBINST%d" below TEMP, below the root
// of the temporary drive, or below the directory the user gives.
#include "workdir/workdir.h"

namespace {

const int kWorkDirNames = 20;  // QBINST0 to QBINST19

// A check records a failure only when the install set's required size
// cannot be read. The set is damaged: the run ends with that report, and
// the prompt (for a drive without room) is not shown or ends.
bool SetIsDamaged(const LoaderContext* ctx) { return ctx->nStatus != LS_OK; }

}  // namespace

bool ChooseWorkDir(LoaderContext* ctx) {
    if (TryTempDir(ctx) && MakeUniqueWorkDir(ctx)) return true;
    if (SetIsDamaged(ctx)) return false;
    // The automatic parent failed silently; the user is asked once.
    if (!PromptForWorkDir(ctx)) {
        if (!SetIsDamaged(ctx)) ctx->nStatus = LS_CANCELLED;
        return false;
    }
    if (MakeUniqueWorkDir(ctx)) return true;
    ctx->nStatus = LS_ERR_WORKDIR;
    return false;
}

bool TryTempDir(LoaderContext* ctx) {
    const char* temp = GetEnvironmentValue("TEMP");
    char root[4];
    if (temp == nullptr) {
        char letter = static_cast<char>(GetTempDrive('c') & 0xFF);
        wsprintf(root, sizeof root, "%c:\\", letter);
        temp = root;
    }
    // A value that does not fit leaves szWorkDir empty: no such directory.
    CopyString(ctx->szWorkDir, kPathCapacity, temp);
    for (char* p = ctx->szWorkDir; *p != '\0'; ++p)
        *p = AsciiUpper(*p);
    // A directory that another user can change is passed over as one that
    // is not there: the work directory could be taken away or exchanged
    // while the files go into it.
    return PathExists(ctx->szWorkDir, true) && IsPrivateParent(ctx->szWorkDir) && CheckDiskSpace(ctx);
}

bool MakeUniqueWorkDir(LoaderContext* ctx) {
    char candidate[kPathCapacity];
    for (int n = 0; n < kWorkDirNames; ++n) {
        char name[16];
        wsprintf(name, sizeof name, "QBINST%d", n);
        // A joined path that does not fit can never be created: the parent
        // has no usable name.
        if (!JoinPath(candidate, kPathCapacity, ctx->szWorkDir, name)) return false;
        if (!PathExists(candidate, false)) {
            CopyString(ctx->szWorkDir, kPathCapacity, candidate);
            return true;
        }
    }
    return false;
}
