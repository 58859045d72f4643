// The folders of a set with folders: made below the work directory as the
// entries meet them, each exclusively and registered, so that the end of
// the run removes what the loader made and nothing else.
#include <cerrno>
#include <cstring>

#include "installset/installset.h"

using namespace platform;

namespace {

bool gSetFolders = false;
// The folder the last entry lay in (a folder entry: the folder itself),
// relative to the work directory; empty for the work directory.
char gFolder[kPathCapacity] = "";
// The full path of the folder being made, named in a failure report.
char gFolderPath[kPathCapacity] = "";

// The length of the part of name[0, end) that lies in folders already
// made: the longest run of whole components it shares with gFolder.
int SharedFolders(const char* name, int end) {
    const int current = static_cast<int>(std::strlen(gFolder));
    int i = 0;
    while (i < end && i < current && name[i] == gFolder[i]) ++i;
    if ((i == end || name[i] == '\\') && (i == current || gFolder[i] == '\\')) return i;
    // Back to the end of the last whole component before the difference.
    while (i > 0) {
        --i;
        if (name[i] == '\\') return i;
    }
    return 0;
}

// Makes the folder name[0, length) below the work directory.
int MakeFolder(LoaderContext* ctx, const char* name, int length) {
    char relative[kPathCapacity];
    std::memcpy(relative, name, static_cast<size_t>(length));
    relative[length] = '\0';
    if (!JoinPath(gFolderPath, kPathCapacity, ctx->szWorkDir, relative)) {
        CopyString(gFolderPath, kPathCapacity, relative);
        RecordFileFailure(ctx, LS_ERR_OPEN, gFolderPath, ENAMETOOLONG);
        return 0;
    }
    // Exclusive: anything there already (a file of the set, a link, a
    // folder the set has left before) refuses it.
    if (MakeDirectory(gFolderPath) != 0) {
        RecordFileFailure(ctx, LS_ERR_OPEN, gFolderPath, errno);
        return 0;
    }
    RememberFolder(ctx, gFolderPath);
    return 1;
}

}  // namespace

bool SetHasFolders() { return gSetFolders; }

bool IsFolderEntry(const LoaderContext* ctx) { return gSetFolders && ctx->bEntryKind == kFolderEntryKind; }

void NoteSetFolders(bool folders) { gSetFolders = folders; }

void ForgetFolders() {
    gSetFolders = false;
    gFolder[0] = '\0';
}

int MakeEntryFolders(LoaderContext* ctx, int withLast) {
    const char* name = ctx->szEntryName;
    const int length = static_cast<int>(std::strlen(name));
    int end = withLast ? length : 0;
    if (!withLast)
        for (int i = length - 1; i >= 0; --i)
            if (name[i] == '\\') {
                end = i;
                break;
            }
    const int shared = SharedFolders(name, end);
    if (withLast && shared == end) {
        // The folder is one the entries before made: a name taken.
        if (!JoinPath(gFolderPath, kPathCapacity, ctx->szWorkDir, name)) CopyString(gFolderPath, kPathCapacity, name);
        RecordFileFailure(ctx, LS_ERR_OPEN, gFolderPath, EEXIST);
        return 0;
    }
    for (int i = shared + 1; i <= end; ++i)
        if (i == end || name[i] == '\\')
            if (!MakeFolder(ctx, name, i)) return 0;
    std::memcpy(gFolder, name, static_cast<size_t>(end));
    gFolder[end] = '\0';
    return 1;
}

int ExtractFolder(LoaderContext* ctx) {
    if (!MakeEntryFolders(ctx, 1)) return 0;
    CopyString(ctx->szEntryName, kPathCapacity, gFolderPath);
    return 1;
}
