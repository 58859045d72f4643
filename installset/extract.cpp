// Extracting entries, one per step, into the work directory.
#include <cerrno>
#include <cstring>

#include "installset/installset.h"

using namespace platform;

namespace {

// A header the reader refuses, cut short or damaged: the error of the
// read that came up short stays where ReadExactly left it (0 for the end
// of the volume, and for a fault in the volume's bytes).
int RefusedHeader(LoaderContext* ctx, ReadFault fault) {
    NoteReadFault(ctx, fault);
    return 0;
}

// The chunk of a copy without a manifest (with one, the chunk lies in the
// digest checks' ring).
unsigned char gCopyBuffer[kCopyChunk];

// The data of a file stored as it is: copied to out in chunks. 1 when
// whole, else 0 (a failure recorded, a mismatch found before, or *ending
// set when the run is asked to end).
int CopyStored(LoaderContext* ctx, FileHandle out, bool* ending) {
    while (ctx->lEntrySize != 0) {
        // Asked to end: the copy stops within a chunk, whatever the file's
        // size. The message loop ends the run before anything else is
        // dispatched, and the partial file goes with the rest.
        if (EndOfRunRequested()) {
            *ending = true;
            return 0;
        }
        uint32_t chunk = static_cast<uint32_t>(ctx->lEntrySize >= kCopyChunk ? kCopyChunk : ctx->lEntrySize);
        // With a manifest the chunk lies in the digest checks' ring, where
        // it is hashed as it is; else in the copy's own buffer.
        unsigned char* buffer = ManifestDataRoom(ctx, &chunk);
        if (buffer == nullptr) buffer = gCopyBuffer;
        ctx->lEntrySize -= static_cast<int32_t>(chunk);  // counts the bytes asked for, not those delivered
        int32_t got = FileRead(ctx->hArchive, buffer, chunk);
        // Fewer bytes than asked before the trailer: the volume was cut
        // short under the reader (an error, or the end of the file).
        if (got != static_cast<int32_t>(chunk)) {
            const int error = got < 0 ? errno : 0;
            NoteReadFault(ctx, RF_DATA_CUT_SHORT);
            RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
            return 0;
        }
        // Handed to the check before it is written, so that the hash runs
        // beside the write. A file before this one did not match: the run
        // ends with that.
        if (!ManifestDataAdd(ctx, chunk)) return 0;
        if (FileWrite(out, buffer, chunk) != got) {
            RecordFileFailure(ctx, LS_ERR_WRITE, ctx->szEntryName, errno);
            return 0;
        }
        // The history of a set with compressed files (nothing otherwise).
        NoteExtractedData(buffer, chunk);
        NoteExtractProgress(ctx, chunk);
    }
    return 1;
}

}  // namespace

void NoteExtractProgress(LoaderContext* ctx, uint32_t count) {
    ctx->llExtracted += count;
    // The name below the work directory: the output path less the
    // directory and its backslash.
    const char* name = ctx->szEntryName;
    const size_t dir = std::strlen(ctx->szWorkDir);
    if (dir > 0 && std::strncmp(name, ctx->szWorkDir, dir) == 0) {
        name += dir;
        if (*name == '\\') ++name;
    }
    ShowExtractProgress(kCaption, name, ctx->llExtracted, ctx->lRequired);
}

int FollowVolumeLink(LoaderContext* ctx) {
    // The data of this volume's files is judged before it is left, so that
    // a mismatch names it.
    int error = 0;
    if (!ManifestDataChecked(ctx, &error)) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
        return 0;
    }
    FileClose(ctx->hArchive);
    ctx->hArchive = -1;  // closed: nothing must close it again
    if (!BuildVolumePath(ctx)) {
        NoteReadFault(ctx, RF_LINK_PATH_TOO_LONG);
        RecordFileFailure(ctx, LS_ERR_OPEN, ctx->szEntryName, ENAMETOOLONG);
        return 0;
    }
    // A chain that returns to a volume read before would never end; so
    // would one of more volumes than the count can hold.
    ReadFault loop = VolumeAlreadyRead(ctx, ctx->szArchivePath) ? RF_VOLUME_READ_BEFORE
                     : ctx->nVolumes == kMaxVolumes              ? RF_TOO_MANY_VOLUMES
                                                                 : RF_NONE;
    if (loop != RF_NONE) {
        NoteReadFault(ctx, loop);
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, 0);
        return 0;
    }
    return OpenVolume(ctx);
}

int ReadEntryHeaderFields(LoaderContext* ctx, int* error) {
    FileHandle h = ctx->hArchive;
    *error = 0;
    unsigned char field[4];
    if (!ReadExactly(h, &ctx->bEntryKind, 1, error)) return RefusedHeader(ctx, RF_HEADER_CUT_SHORT);
    if (!ReadExactly(h, field, 2, error)) return RefusedHeader(ctx, RF_HEADER_CUT_SHORT);
    int nameLength = field[0] | field[1] << 8;
    // A name that could not be a plain file name is a damaged header; it
    // is not read, so no buffer is ever overrun.
    ctx->lNameLength = nameLength;  // for the words of a name fault
    if (nameLength < 1) return RefusedHeader(ctx, RF_NAME_EMPTY);
    if (nameLength > kMaxEntryName) return RefusedHeader(ctx, RF_NAME_TOO_LONG);
    if (!ReadExactly(h, ctx->szEntryName, static_cast<uint32_t>(nameLength), error))
        return RefusedHeader(ctx, RF_HEADER_CUT_SHORT);
    ctx->szEntryName[nameLength] = '\0';
    // A name the platform would turn into another file or a device is
    // damaged too: a file's data would vanish on a successful extraction,
    // and a link would open the device as the next volume.
    // In a set with folders a file's or a folder's name is a relative
    // path, each component held to the same rules.
    const bool path = SetHasFolders() && (IsFileEntry(ctx) || ctx->bEntryKind == kFolderEntryKind);
    int faults = path ? EntryPathFaults(ctx->szEntryName, nameLength) : EntryNameFaults(ctx->szEntryName, nameLength);
    if ((faults & NAME_NOT_PLAIN) != 0) return RefusedHeader(ctx, RF_NAME_NOT_PLAIN);
    if (path ? PathNamesAnotherFile(ctx->szEntryName, nameLength)
             : FileNameNamesAnotherFile(ctx->szEntryName, nameLength))
        return RefusedHeader(ctx, RF_NAME_RESERVED);
    if (!ReadExactly(h, field, 4, error)) return RefusedHeader(ctx, RF_HEADER_CUT_AFTER_NAME);
    ctx->lEntrySize = ReadLittleEndian32(field);
    if (ctx->lEntrySize < 0) return RefusedHeader(ctx, RF_SIZE_NEGATIVE);  // the copy loop must end
    if (IsFolderEntry(ctx) && ctx->lEntrySize != 0) return RefusedHeader(ctx, RF_FOLDER_HAS_DATA);
    if (!ReadExactly(h, field, 4, error)) return RefusedHeader(ctx, RF_HEADER_CUT_AFTER_NAME);
    ctx->lEntryTime = ReadLittleEndian32(field);
    return 1;
}

int ReadEntryHeader(LoaderContext* ctx, int* error) {
    if (!ReadEntryHeaderFields(ctx, error)) return 0;
    // With a manifest, the header must be its next record: an entry that is
    // not the one written is refused before anything of it exists.
    if (!MatchManifestRecord(ctx)) return 0;
    if (ctx->szSetupName[0] == '\0') CopyString(ctx->szSetupName, kPathCapacity, ctx->szEntryName);
    return 1;
}

int ExtractFile(LoaderContext* ctx) {
    // In a set with folders, the folders the file lies in first.
    if (SetHasFolders() && !MakeEntryFolders(ctx, 0)) return 0;
    char outputPath[kWindowsPathBuffer];
    if (!JoinPath(outputPath, sizeof outputPath, ctx->szWorkDir, ctx->szEntryName)) {
        RecordFileFailure(ctx, LS_ERR_OPEN, ctx->szEntryName, ENAMETOOLONG);
        return 0;
    }
    CopyString(ctx->szEntryName, kPathCapacity, outputPath);

    // The data lies before the trailer. A size that runs past it would copy
    // the trailer and whatever follows into the file: the set is damaged.
    int32_t dataStart = FileTell(ctx->hArchive);
    if (dataStart < 0) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, errno);
        return 0;
    }
    if (ctx->lEntrySize > ctx->lTrailerPos - dataStart) {
        NoteReadFault(ctx, RF_DATA_PAST_TRAILER);
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, 0);
        return 0;
    }

    // The data is hashed as it is copied, when volume 1 carries a manifest.
    if (!ManifestDataBegin(ctx)) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, errno);
        return 0;
    }
    int error = 0;
    FileHandle out = FileCreateNew(ctx->szEntryName);
    if (out < 0) {
        RecordFileFailure(ctx, LS_ERR_OPEN, ctx->szEntryName, errno);
        ManifestDataEnd(ctx, 0, &error);
        return 0;
    }
    // Registered before any data is copied, so an incomplete file is
    // removed at the end as well.
    RememberFile(ctx, ctx->szEntryName);

    bool ending = false;
    if (IsCompressedEntry(ctx))
        CopyInflated(ctx, out, &ending);
    else
        CopyStored(ctx, out, &ending);
    FileClose(out);
    const int copied = ctx->nStatus == LS_OK && !ending ? 1 : 0;
    // The file is registered: a mismatch removes it with the rest.
    if (!ManifestDataEnd(ctx, copied, &error)) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
        return 0;
    }
    return copied;
}

int ExtractStep(LoaderContext* ctx) {
    int error = 0;
    if (!ReadEntryHeader(ctx, &error)) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
        return 0;
    }
    // A file name that fits beside no work directory, however short, is a
    // fault of the set, not of the directory: asking for another one can
    // never help. The report names the entry as the set holds it: it is no
    // path on this machine.
    if (ctx->bEntryKind == 0 && static_cast<int>(std::strlen(ctx->szEntryName)) > kMaxExtractableName) {
        NoteReadFault(ctx, RF_NAME_FITS_NOWHERE);
        CopyString(ctx->szFailureObject, kPathCapacity, ctx->szEntryName);
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szFailureObject, 0);
        return 0;
    }
    return ExtractEntry(ctx);
}

int ExtractEntry(LoaderContext* ctx) {
    if (IsFolderEntry(ctx)) {
        if (!ExtractFolder(ctx)) return 0;
    } else if (!IsFileEntry(ctx)) {
        return FollowVolumeLink(ctx);
    } else if (!ExtractFile(ctx)) {
        return 0;
    }
    SetFileModificationTime(ctx->szEntryName, ctx->lEntryTime);  // a failure is ignored
    // The entry that ends at or past the trailer is the last one.
    if (FileTell(ctx->hArchive) < ctx->lTrailerPos) return 1;
    // The set ends here: so must the manifest.
    int error = 0;
    if (!ManifestComplete(ctx, &error)) RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
    return 0;
}
