// The manifest of volume 1: every entry header is compared with its record
// before anything of the entry is created, and every file's data is hashed
// as it is copied.
#include <cerrno>
#include <cstring>

#include "installset/installset.h"

using namespace platform;

namespace {

uint16_t Little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A malformed manifest: the set is damaged, whatever its entries say.
int Damaged(LoaderContext* ctx, const char* what) {
    ctx->stManifest.pszDamage = what;
    NoteReadFault(ctx, RF_MANIFEST_DAMAGED);
    return 0;
}

// Reads count bytes of the body: 0 when the body or the file ends first.
int ReadBody(LoaderContext* ctx, void* buffer, uint32_t count) {
    if (static_cast<int64_t>(count) > ctx->stManifest.lBytesLeft) return 0;
    if (!ReadExactly(ctx->stManifest.hBody, buffer, count, nullptr)) return 0;
    ctx->stManifest.lBytesLeft -= static_cast<int32_t>(count);
    return 1;
}

void CloseBody(LoaderContext* ctx) {
    if (ctx->stManifest.fPresent != 0 && ctx->stManifest.hBody >= 0) FileClose(ctx->stManifest.hBody);
    ctx->stManifest.hBody = -1;
}

// The same, found while volume 1 is opened: recorded as a read failure of
// volume 1.
int DamagedVolume(LoaderContext* ctx, const char* what) {
    Damaged(ctx, what);
    RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, 0);
    return 0;
}

int Mismatch(LoaderContext* ctx, ManifestMismatch what) {
    ctx->stManifest.nMismatch = what;
    CloseBody(ctx);
    NoteReadFault(ctx, RF_MANIFEST_MISMATCH);
    return 0;
}

}  // namespace

const ManifestState* CurrentManifest(const LoaderContext* ctx) { return &ctx->stManifest; }

void ForgetManifest(LoaderContext* ctx) {
    DigestChecksReset();
    CloseBody(ctx);
    std::memset(&ctx->stManifest, 0, sizeof ctx->stManifest);
    ctx->stManifest.hBody = -1;
}

int LoadManifest(LoaderContext* ctx, int32_t firstEntryOffset, int32_t tableStart) {
    ManifestState* m = &ctx->stManifest;
    ForgetManifest(ctx);
    FileHandle h = ctx->hArchive;
    // The mark right after the trailer, before a certificate table.
    unsigned char mark[kManifestMarkLength];
    const int64_t markAt = static_cast<int64_t>(ctx->lTrailerPos) + kTrailerLength;
    bool hasMark = (tableStart == 0 || markAt + kManifestMarkLength <= tableStart) &&
                   ReadExactly(h, mark, sizeof mark, nullptr) && std::memcmp(mark, kManifestMagic, sizeof mark) == 0;
    // The footer right before the required-size field.
    unsigned char footer[kManifestFooterLength];
    // (A negative offset has no footer; the seek to it fails afterwards.)
    const bool roomForFooter = firstEntryOffset >= kRequiredSizeLength + kManifestFooterLength;
    const int32_t footerAt = roomForFooter ? firstEntryOffset - kRequiredSizeLength - kManifestFooterLength : 0;
    bool hasFooter = roomForFooter && FileSeekTo(h, footerAt) == footerAt &&
                     ReadExactly(h, footer, sizeof footer, nullptr) &&
                     std::memcmp(footer + 8, kManifestMagic, kManifestMagicLength) == 0;
    if (!hasMark && !hasFooter) return 1;  // a set without a manifest
    if (!hasFooter) return DamagedVolume(ctx, "the mark after the trailer has no manifest footer before the required size");
    if (!hasMark) return DamagedVolume(ctx, "the manifest footer has no mark after the trailer");
    if (Little16(footer + 4) != kManifestVersion) return DamagedVolume(ctx, "the manifest's version is not 1");
    // The flags: the set has folders, compressed entries. A reader that
    // knows neither refuses the set.
    const uint16_t flags = Little16(footer + 6);
    if ((flags & ~(kManifestFolders | kManifestCompressed)) != 0)
        return DamagedVolume(ctx, "the manifest's flags are not 0 to 3");
    const uint32_t length = static_cast<uint32_t>(ReadLittleEndian32(footer));
    if (length < static_cast<uint32_t>(kManifestCountLength) || length > static_cast<uint32_t>(footerAt))
        return DamagedVolume(ctx, "the manifest's length runs past the start of the program file");
    m->fPresent = 1;
    NoteSetCompressed((flags & kManifestCompressed) != 0);
    NoteSetFolders((flags & kManifestFolders) != 0);
    m->lBodyLength = static_cast<int32_t>(length);
    m->lBodyStart = footerAt - m->lBodyLength;
    m->lBytesLeft = m->lBodyLength;

    // A handle of its own: the records are read as the entries come, and
    // the entries go on in other volumes.
    m->hBody = FileOpenRead(ctx->szArchivePath);
    if (m->hBody < 0) {
        const int error = errno;
        NoteReadFault(ctx, RF_OPEN_FAILED);
        RecordFileFailure(ctx, LS_ERR_OPEN, ctx->szArchivePath, error);
        return 0;
    }
    unsigned char count[kManifestCountLength];
    if (FileSeekTo(m->hBody, m->lBodyStart) != m->lBodyStart || !ReadBody(ctx, count, sizeof count))
        return DamagedVolume(ctx, "the manifest's record count cannot be read");
    const uint32_t records = static_cast<uint32_t>(ReadLittleEndian32(count));
    if (records == 0 ||
        records > static_cast<uint32_t>(m->lBytesLeft) / static_cast<uint32_t>(kManifestRecordFixedLength))
        return DamagedVolume(ctx, "the manifest's record count does not fit its length");
    m->lRecords = static_cast<int32_t>(records);
    return 1;
}

int MatchManifestRecord(LoaderContext* ctx) {
    ManifestState* m = &ctx->stManifest;
    if (!m->fPresent) return 1;
    if (m->lRecordsRead == m->lRecords) return Mismatch(ctx, MM_NO_RECORD);
    ++m->lRecordsRead;
    unsigned char fixed[5];
    if (!ReadBody(ctx, fixed, sizeof fixed)) return Damaged(ctx, "a manifest record is cut short");
    m->nVolume = static_cast<int16_t>(Little16(fixed));
    m->bKind = fixed[2];
    const int nameLength = Little16(fixed + 3);
    if (nameLength < 1 || nameLength > kMaxEntryName) return Damaged(ctx, "a manifest record's name length is not 1 to 260");
    // The rest of the record in one read: name, size, time stamp, the
    // extracted size of a compressed file, hash.
    unsigned char rest[kMaxEntryName + 8 + kExtractedSizeLength + kSha256Length];
    const bool compressed = SetHasCompression() && m->bKind == kCompressedEntryKind;
    const int extractedLength = compressed ? kExtractedSizeLength : 0;
    const int hashLength = m->bKind == 0 || compressed ? kSha256Length : 0;
    if (!ReadBody(ctx, rest, static_cast<uint32_t>(nameLength + 8 + extractedLength + hashLength)))
        return Damaged(ctx, "a manifest record is cut short");
    std::memcpy(m->szName, rest, static_cast<size_t>(nameLength));
    m->szName[nameLength] = '\0';
    m->lSize = ReadLittleEndian32(rest + nameLength);
    m->lTime = ReadLittleEndian32(rest + nameLength + 4);
    m->lExtracted = compressed ? ReadLittleEndian32(rest + nameLength + 8) : 0;
    if (hashLength != 0) std::memcpy(m->abHash, rest + nameLength + 8 + extractedLength, kSha256Length);

    if (m->nVolume != ctx->nVolumes) return Mismatch(ctx, MM_VOLUME);
    if (m->bKind != ctx->bEntryKind) return Mismatch(ctx, MM_KIND);
    // The entry's name holds no zero byte: the reader refused such names.
    if (std::strlen(ctx->szEntryName) != static_cast<size_t>(nameLength) ||
        std::memcmp(ctx->szEntryName, m->szName, static_cast<size_t>(nameLength)) != 0)
        return Mismatch(ctx, MM_NAME);
    if (m->lSize != ctx->lEntrySize) return Mismatch(ctx, MM_SIZE);
    if (m->lTime != ctx->lEntryTime) return Mismatch(ctx, MM_TIME);
    return 1;
}

int MatchExtractedSize(LoaderContext* ctx, int32_t extracted) {
    if (!ctx->stManifest.fPresent || extracted == ctx->stManifest.lExtracted) return 1;
    return Mismatch(ctx, MM_SIZE);
}

int ManifestDataBegin(const LoaderContext* ctx) {
    if (!ctx->stManifest.fPresent) return 1;
    return DigestCheckBegin();
}

unsigned char* ManifestDataRoom(const LoaderContext* ctx, uint32_t* count) {
    if (!ctx->stManifest.fPresent) return nullptr;
    return DigestCheckRoom(count);
}

int ManifestDataAdd(const LoaderContext* ctx, uint32_t count) {
    if (!ctx->stManifest.fPresent) return 1;
    DigestCheckPlaced(count);
    return DigestChecksFailed() ? 0 : 1;
}

int ManifestDataEnd(LoaderContext* ctx, int check, int* error) {
    *error = 0;
    if (!ctx->stManifest.fPresent) return 1;
    if (!check) {
        DigestCheckCancel();
        return 1;
    }
    DigestCheckEnd(ctx->stManifest.abHash);
    // This file's comparison may still be under way; one that came before
    // may have failed already, and then the run ends with its verdict.
    return DigestChecksFailed() ? ManifestDataChecked(ctx, error) : 1;
}

int ManifestDataChecked(LoaderContext* ctx, int* error) {
    *error = 0;
    if (!ctx->stManifest.fPresent || DigestChecksSettle()) return 1;
    *error = errno;  // 0 for a mismatch, else why there was no hash
    ctx->stManifest.nMismatch = MM_DATA;
    CloseBody(ctx);
    NoteReadFault(ctx, *error == 0 ? RF_MANIFEST_HASH : RF_NONE);
    return 0;
}

int ManifestComplete(LoaderContext* ctx, int* error) {
    *error = 0;
    if (!ctx->stManifest.fPresent) return 1;
    if (!ManifestDataChecked(ctx, error)) return 0;
    if (ctx->stManifest.lRecordsRead < ctx->stManifest.lRecords) return Mismatch(ctx, MM_MISSING);
    CloseBody(ctx);
    if (ctx->stManifest.lBytesLeft != 0) return Damaged(ctx, "the manifest holds bytes after its last record");
    return 1;
}
