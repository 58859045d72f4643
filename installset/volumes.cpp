// Finding the install set inside the program file and opening its volumes.
#include <cerrno>

#include "installset/installset.h"

using namespace platform;

namespace {

bool SamePathIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
    return *a == *b;
}

// The volumes opened in this run, so that a link back to one of them is
// refused rather than followed for ever. One small node per volume.
void NoteVolumeRead(LoaderContext* ctx) {
    PushPath(&ctx->pVolumesSeen, ctx->szArchivePath);
}

// OpenVolume's failures: the status, the fault and the error recorded, the
// volume named in the report.
int VolumeFailure(LoaderContext* ctx, LoaderStatus status, ReadFault fault, int error) {
    NoteReadFault(ctx, fault);
    RecordFileFailure(ctx, status, ctx->szArchivePath, error);
    return 0;
}

}  // namespace

bool VolumeAlreadyRead(const LoaderContext* ctx, const char* path) {
    for (ExtractedFile* node = ctx->pVolumesSeen; node != nullptr; node = node->pNext)
        if (SamePathIgnoringCase(node->szPath, path)) return true;
    return false;
}

void ForgetVolumes(LoaderContext* ctx) {
    FreePaths(&ctx->pVolumesSeen, nullptr);
    ForgetManifest(ctx);
    ForgetFolders();
    ForgetCompression();
}

int LocateSelf(LoaderContext* ctx) {
    char moduleName[kWindowsPathBuffer];
    if (GetModuleFileName(hInst, moduleName, sizeof moduleName) == 0) {
        // The program file lies where no DOS path leads: the report names
        // it as the host does, and says why.
        const int reason = errno;
        if (GetModuleHostName(hInst, ctx->szFailureObject, kPathCapacity) == 0) ctx->szFailureObject[0] = '\0';
        RecordFileFailure(ctx, LS_ERR_SELF, ctx->szFailureObject, reason);
        LocateProgramFile(ctx, "");
        return 0;
    }
    LocateProgramFile(ctx, moduleName);
    return 1;
}

void LocateProgramFile(LoaderContext* ctx, const char* programPath) {
    char fullPath[kWindowsPathBuffer];
    ctx->szSourceDir[0] = '\0';
    ctx->szEntryName[0] = '\0';
    ctx->szArchivePath[0] = '\0';
    if (programPath[0] == '\0' || !ResolveFullPath(fullPath, sizeof fullPath, programPath)) return;

    // The name is what follows the last backslash, as it is: a name without
    // a dot gets no ".EXE", since a file so named beside the program (even
    // another user's, in a shared directory) is not the program.
    int write = 0;
    int lastBackslash = 0;
    for (int i = 0; fullPath[i] != '\0'; ++i) {
        char c = fullPath[i];
        if (c == '\\') {
            lastBackslash = i;
            write = 0;
            continue;
        }
        ctx->szEntryName[write++] = c;  // fits: fullPath is shorter than szEntryName
    }
    ctx->szEntryName[write] = '\0';
    fullPath[lastBackslash] = '\0';
    CopyString(ctx->szSourceDir, kPathCapacity, fullPath);
    BuildVolumePath(ctx);
}

int BuildVolumePath(LoaderContext* ctx) {
    if (ctx->szSourceDir[0] == '\0')
        return CopyString(ctx->szArchivePath, kPathCapacity, ctx->szEntryName);
    return JoinPath(ctx->szArchivePath, kPathCapacity, ctx->szSourceDir, ctx->szEntryName);
}

int AdvanceSignatureMatch(int matched, unsigned char byte) {
    if (byte == static_cast<unsigned char>(kSignature[matched])) return matched + 1;
    // Only the byte just read can start a new match.
    return byte == static_cast<unsigned char>(kSignature[0]) ? 1 : 0;
}

int ReadExactly(FileHandle h, void* buffer, uint32_t count, int* error) {
    int32_t got = FileRead(h, buffer, count);
    if (got == static_cast<int32_t>(count)) return 1;
    if (error != nullptr) *error = got < 0 ? errno : 0;
    return 0;
}

namespace {

// Reads byte by byte, at most count bytes, until the seven signature bytes
// have been read: 1 with the position right after them, 0 when the count,
// the end of the file or an error came first (*error, when given, as
// ReadExactly leaves it: 0 unless a read failed).
int FindTrailer(FileHandle h, int32_t count, int* error) {
    int matched = 0;
    for (int32_t n = 0; n < count; ++n) {
        unsigned char byte;
        if (!ReadExactly(h, &byte, 1, error)) return 0;
        matched = AdvanceSignatureMatch(matched, byte);
        if (matched == kSignatureLength) return 1;
    }
    if (error != nullptr) *error = 0;  // the window held no signature
    return 0;
}

}  // namespace

int32_t ReadLittleEndian32(const unsigned char* p) {
    uint32_t value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(value);
}

int OpenVolume(LoaderContext* ctx) {
    if (ctx->nVolumes == 0) ForgetVolumes(ctx);
    ctx->hArchive = FileOpenRead(ctx->szArchivePath);
    ctx->lpszErrObject = ctx->szArchivePath;
    if (ctx->hArchive < 0) return VolumeFailure(ctx, LS_ERR_OPEN, RF_OPEN_FAILED, errno);
    // Signing appends a certificate table to volume 1: the set then ends
    // where the table starts. Anything else ends at the end of the file.
    int32_t tableSize = 0;
    int32_t tableStart = ctx->nVolumes == 0 ? FindCertificateTable(ctx->hArchive, &tableSize) : 0;
    int32_t windowStart = tableStart > 0 ? FileSeekTo(ctx->hArchive, tableStart - kTrailerWindow)
                                         : FileSeekFromEnd(ctx->hArchive, -kTrailerWindow);
    if (windowStart < 0) return VolumeFailure(ctx, LS_ERR_SEEK, RF_WINDOW_SEEK_FAILED, errno);
    int error = 0;
    if (!FindTrailer(ctx->hArchive, kTrailerWindow, &error))
        return VolumeFailure(ctx, LS_ERR_READ, RF_NO_SIGNATURE, error);
    // A trailer past 2^31 has no position the reader can compare with: the
    // first file entry would count as the last, and the rest be lost.
    int32_t afterSignature = FileTell(ctx->hArchive);
    if (afterSignature < 0) return VolumeFailure(ctx, LS_ERR_SEEK, RF_TRAILER_POSITION, errno);
    ctx->lTrailerPos = afterSignature - kSignatureLength;
    // The offset belongs to the trailer too: it is never taken from the
    // certificate table.
    if (tableStart > 0 && afterSignature > tableStart - 4) return VolumeFailure(ctx, LS_ERR_READ, RF_OFFSET_CUT_SHORT, 0);

    unsigned char field[4];
    if (!ReadExactly(ctx->hArchive, field, sizeof field, &error))
        return VolumeFailure(ctx, LS_ERR_READ, RF_OFFSET_CUT_SHORT, error);
    int32_t offset = ReadLittleEndian32(field);
    // Volume 1 may carry a manifest of the whole set.
    if (ctx->nVolumes == 0 && !LoadManifest(ctx, offset, tableStart)) return 0;
    // In volume 1 the required-size field lies just before the first entry.
    // (A negative offset stays negative and the seek refuses it.)
    if (ctx->nVolumes == 0 && offset >= 0) offset -= kRequiredSizeLength;
    if (FileSeekTo(ctx->hArchive, offset) < 0) return VolumeFailure(ctx, LS_ERR_SEEK, RF_OFFSET_UNUSABLE, errno);
    // Without memory for the note, the volume count still ends any loop.
    NoteVolumeRead(ctx);
    ctx->nVolumes = static_cast<int16_t>(ctx->nVolumes + 1);
    return 1;
}

int ReadRequiredSize(LoaderContext* ctx) {
    if (ctx->lRequired != 0) return 1;
    unsigned char field[4] = {0, 0, 0, 0};
    int32_t got = FileRead(ctx->hArchive, field, sizeof field);
    // Bytes that a short read did deliver stay in lRequired.
    if (got > 0) ctx->lRequired = ReadLittleEndian32(field);
    // Cut short by the end of the volume (no system error), or by an error.
    if (got != static_cast<int32_t>(sizeof field))
        return VolumeFailure(ctx, LS_ERR_READ, RF_REQUIRED_CUT_SHORT, got < 0 ? errno : 0);
    if (ctx->lRequired == 0) ctx->lRequired = static_cast<int32_t>(0xFFFFFFFFu);
    return 1;
}
