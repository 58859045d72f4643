// The work-directory choice: a fresh "QBINST%d" below TEMP, below the root
// of the temporary drive, or below the directory the user gives.
#include <cerrno>
#include <cstring>

#include "installset/installset.h"
#include "workdir/workdir.h"

using namespace platform;

namespace {

const int kWorkDirNames = 20;  // QBINST0 to QBINST19

// Notes why no work directory could be made below the parent in szWorkDir:
// the error, and the parent, for the message that names it. The run goes
// on (to the prompt, or the prompt asks again), so nStatus is left alone.
bool NoteUnusableParent(LoaderContext* ctx, int error) {
    ctx->nErrno = static_cast<int16_t>(error);
    CopyString(ctx->szFailureObject, kPathCapacity, ctx->szWorkDir);
    ctx->lpszErrObject = ctx->szFailureObject;
    return false;
}

// TEMP names a folder that no path in the code page names (EILSEQ from
// the lookup); and whether the prompt is still to say so.
bool fTempUnnamed = false;
bool fPromptNote = false;

// A check records a failure only when the install set's required size
// cannot be read. The set is damaged: the run ends with that report, and
// the prompt (for a drive without room) is not shown or ends.
bool SetIsDamaged(const LoaderContext* ctx) { return ctx->nStatus != LS_OK; }

// The automatic parent (TEMP, else the temporary drive's root) in upper
// case in szWorkDir; true when it is a directory that no other user can
// change (IsPrivateParent) and whose drive has room. A TEMP that names a
// folder no path in the code page can name is noted for the prompt.
bool TryTempDir(LoaderContext* ctx) {
    errno = 0;
    const char* temp = GetEnvironmentValue("TEMP");
    fTempUnnamed = temp != nullptr && errno == EILSEQ;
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

}  // namespace

bool ChooseWorkDir(LoaderContext* ctx) {
    // The names the work directory must have room for, while volume 1
    // still stands at its required-size field.
    ctx->nLongestName = static_cast<int16_t>(LongestFileEntryName(ctx));
    bool cannotBeMade = false;  // the automatic parent exists, but refuses
    if (TryTempDir(ctx)) {
        if (MakeUniqueWorkDir(ctx)) return true;
        cannotBeMade = true;
    } else if (fTempUnnamed) {
        // TEMP names a folder that no path of the code page leads to: the
        // prompt says so when it opens, and so does the report of a run
        // that nobody can be asked in.
        NoteUnusableParent(ctx, EILSEQ);
        fPromptNote = true;
        cannotBeMade = true;
    }
    if (SetIsDamaged(ctx)) return false;
    // The automatic parent failed silently; the user is asked once, and the
    // prompt makes the work directory in the parent it accepts.
    PromptOutcome outcome = PromptForWorkDir(ctx);
    if (outcome == PROMPT_CONFIRMED) return true;
    if (SetIsDamaged(ctx)) return false;
    // The user's Cancel ends the run as cancelled, whatever the last
    // directory's room.
    if (outcome == PROMPT_CANCELLED) ctx->fNoRoom = 0;
    if (outcome == PROMPT_UNAVAILABLE) ctx->fNobodyAsked = 1;
    // Nobody could be asked: a parent that refused the directory is
    // reported with its reason, which the user can do something about.
    // Anything else (Cancel, a run that is ending) ends silently.
    bool report = outcome == PROMPT_UNAVAILABLE && cannotBeMade && !EndOfRunRequested();
    ctx->nStatus = report ? LS_ERR_WORKDIR : LS_CANCELLED;
    return false;
}

int TakePromptNote(const LoaderContext* ctx, char* buffer, int capacity) {
    if (!fPromptNote || ctx->lpszErrObject != ctx->szFailureObject) return 0;
    fPromptNote = false;
    return ComposeWorkDirText(buffer, capacity, ctx->szFailureObject, ctx->nErrno);
}

bool MakeUniqueWorkDir(LoaderContext* ctx) {
    char candidate[kPathCapacity];
    for (int n = 0; n < kWorkDirNames; ++n) {
        char name[16];
        wsprintf(name, sizeof name, "QBINST%d", n);
        // A joined path that does not fit can never be created: the parent
        // has no usable name.
        // A joined path without room for the set's longest name behind it
        // (the directory, a backslash and the name within the output path
        // the extraction builds) would take the work directory and then
        // fail in the middle of the extraction.
        if (!JoinPath(candidate, kPathCapacity, ctx->szWorkDir, name) ||
            static_cast<int>(std::strlen(candidate)) + 1 + ctx->nLongestName > kMaxOutputPath) {
            return NoteUnusableParent(ctx, ENAMETOOLONG);
        }
        if (PathExists(candidate, false)) continue;
        // The creation is the test that counts: a name someone else makes
        // after the look is passed over like one that was there before.
        if (MakeDirectory(candidate) != 0) {
            if (errno == EEXIST) continue;
            return NoteUnusableParent(ctx, errno);
        }
        CopyString(ctx->szWorkDir, kPathCapacity, candidate);
        ctx->fWorkDirMade = 1;
        return true;
    }
    return NoteUnusableParent(ctx, EEXIST);  // all twenty names are taken
}
