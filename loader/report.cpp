// Error reports: one message box per failed run, texts exactly as the user
// has always seen them; and the notice that another loader runs.
#include <cerrno>
#include <cstring>

#include "loader/loader.h"

using namespace platform;

const char kCaption[] = "Vantrel Installation Loader";

namespace {

const char kWorkDirText[] =
    "The temporary directory needed to hold the\n"
    "installation files could not be created.";
const char kWorkDirInFormat[] =
    "The temporary directory needed to hold the\n"
    "installation files could not be created in\n%s\n%s";
const char kExecFormat[] = "%s could not be executed.";
const char kWindowsDirFormat[] =
    "There is no Windows directory through which\n"
    "the setup program could report its end:\n%s\n%s";
const char kFileFormat[] = "While %s %s...\n%s\n";
// The reason comes before the path, so that a long path cut at the end of
// the text still leaves it.
const char kSelfFormat[] = "This installation program cannot run from where it is.\n%s\n%s";
const char kAnotherLoaderText[] =
    "Another installation is still running.\n"
    "Finish it, or end the installation program\n"
    "you started before this one, then try again.";

// Why the program file has no DOS path, by the reason GetModuleFileName
// gave.
const char* SelfProblem(int16_t errorNumber) {
    switch (errorNumber) {
        case ENAMETOOLONG: return "Its path is longer than the 260 characters of a DOS path.";
        case EINVAL: return "A folder name on its path holds a backslash,\nwhich a DOS path cannot hold.";
        case EILSEQ:
            return "A folder name on its path holds characters that the\n"
                   "system's code page cannot hold, and no short name\n"
                   "leads to it. Move it to another folder.";
        default: return "No drive letter leads to the folder it is in.";
    }
}

// The second line of a file failure: the system's text for its error;
// where no system error explains it, the reader's words for its fault.
const char* ReasonFor(const LoaderContext* ctx) {
    if (ctx->nErrno == 0 && ctx->lpszFaultText != nullptr) return ctx->lpszFaultText;
    return ErrorText(ctx->nErrno);
}

const char* VerbFor(int16_t status) {
    switch (status) {
        case LS_ERR_OPEN: return "opening";
        case LS_ERR_WRITE: return "writing";
        case LS_ERR_READ: return "reading";
        case LS_ERR_SEEK: return "seeking";
        default: return nullptr;
    }
}

// Room for a shown name or path: a host path may be longer than its DOS
// path, and each escaped byte takes four. The report's buffer cuts it
// to what fits.
const int kShownCapacity = 4 * kPathCapacity + 64;

}  // namespace

int ComposeReport(const LoaderContext* ctx, char* buffer, int capacity) {
    size_t room = static_cast<size_t>(capacity);
    // Names and paths as the user knows them, escaped: a name in the
    // install set is the producer's data, and its control characters must
    // not reach the terminal or forge a line of the message.
    char shown[kShownCapacity];
    switch (ctx->nStatus) {
        case LS_OK:
        case LS_CANCELLED:
            buffer[0] = '\0';
            return 0;
        case LS_ERR_WORKDIR:
            if (ctx->lpszErrObject == nullptr) return wsprintf(buffer, room, "%s", kWorkDirText);
            return ComposeWorkDirText(buffer, capacity, ctx->lpszErrObject, ctx->nErrno);
        case LS_ERR_EXEC:
            ShownText(ctx->szSetupName, shown, kShownCapacity);
            return wsprintf(buffer, room, kExecFormat, shown);
        case LS_ERR_SELF:
            // The program file as the host names it: it has no DOS path.
            ShownText(ctx->lpszErrObject ? ctx->lpszErrObject : "", shown, kShownCapacity);
            return wsprintf(buffer, room, kSelfFormat, SelfProblem(ctx->nErrno), shown);
        case LS_ERR_WINDIR:
            // The Windows directory is named as the host names it.
            ShownText(ctx->lpszErrObject ? ctx->lpszErrObject : "", shown, kShownCapacity);
            return wsprintf(buffer, room, kWindowsDirFormat, shown, ErrorText(ctx->nErrno));
        default: {
            const char* verb = VerbFor(ctx->nStatus);
            if (verb == nullptr) {  // not a status this loader records
                buffer[0] = '\0';
                return 0;
            }
            const char* reason = ReasonFor(ctx);
            // A path too long for the text with its reason is cut at its
            // end, where the three full stops follow it, so that the reason
            // is always read.
            size_t fixed = std::strlen("While  ...\n\n") + std::strlen(verb) + std::strlen(reason);
            int pathRoom = kShownCapacity;
            if (fixed < room && room - fixed < static_cast<size_t>(kShownCapacity))
                pathRoom = static_cast<int>(room - fixed);
            // The record's own paths are DOS paths, shown as the host paths
            // they stand for; an object held for the failure alone is named
            // as it is (the profile file by its host path, an entry's name
            // that fits beside no work directory as the set holds it).
            if (ctx->lpszErrObject == ctx->szFailureObject)
                ShownText(ctx->szFailureObject, shown, pathRoom);
            else
                ShownPath(ctx->lpszErrObject ? ctx->lpszErrObject : "", shown, pathRoom);
            return wsprintf(buffer, room, kFileFormat, verb, shown, reason);
        }
    }
}

// Why a folder cannot hold the work directory: the reasons a path can
// have on Windows, where the system's texts would say nothing useful;
// else the system's text for the error.
const char* FolderProblem(int16_t errorNumber) {
    switch (errorNumber) {
        case EILSEQ:
            return "A folder name on its path holds characters that the\n"
                   "system's code page cannot hold, and no short name\n"
                   "leads to it.";
        case EINVAL:
            return "The path names a device, or a name that only a\n"
                   "\\\\?\\ path can hold, not a folder on a drive.";
        default: return ErrorText(errorNumber);
    }
}

int ComposeWorkDirText(char* buffer, int capacity, const char* parent, int16_t errorNumber) {
    char shown[kShownCapacity];
    ShownPath(parent != nullptr ? parent : "", shown, kShownCapacity);
    return wsprintf(buffer, static_cast<size_t>(capacity), kWorkDirInFormat, shown, FolderProblem(errorNumber));
}

void ReportError(const LoaderContext* ctx) {
    char text[256];
    if (ComposeReport(ctx, text, sizeof text) == 0) return;
    MessageBox(nullptr, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
}

void ReportAnotherLoader() {
    MessageBox(nullptr, kAnotherLoaderText, kCaption, MB_OK | MB_ICONEXCLAMATION);
}
