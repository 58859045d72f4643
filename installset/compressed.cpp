// Compressed files: their data is inflated as it is copied, chunk by chunk,
// into the digest checks' ring and from there into the file, never more
// of it than the extracted size it records.
#include <cerrno>
#include <cstring>

#include "installset/installset.h"
#include "platform/inflate_stream.h"

using namespace platform;

namespace {

bool gSetCompressed = false;

// The last bytes of the files extracted so far, oldest first.
unsigned char gHistory[kHistoryLength];
uint32_t gHistoryLength = 0;

// The stream's bytes as read from the volume, a chunk at a time.
unsigned char gStreamChunk[kCopyChunk];
// The inflated chunk of a copy without a manifest (with one, it lies in
// the digest checks' ring).
unsigned char gInflatedChunk[kCopyChunk];
// The room given to the stream once its extracted size is reached: a byte
// that lands there is one too many.
unsigned char gPastTheEnd[1];

// The stream is not the one its producer wrote: the package is damaged.
int StreamDamaged(LoaderContext* ctx) {
    InflateEnd();
    NoteReadFault(ctx, RF_STREAM_DAMAGED);
    RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, 0);
    return 0;
}

// Fewer bytes than asked before the trailer: the volume was cut short
// under the reader, by the read's error or (error 0) the end of the file.
int VolumeCutShort(LoaderContext* ctx, int error) {
    InflateEnd();
    NoteReadFault(ctx, RF_DATA_CUT_SHORT);
    RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
    return 0;
}

}  // namespace

bool SetHasCompression() { return gSetCompressed; }
void NoteSetCompressed(bool compressed) {
    gSetCompressed = compressed;
    gHistoryLength = 0;
}
void ForgetCompression() {
    gSetCompressed = false;
    gHistoryLength = 0;
}

void NoteExtractedData(const unsigned char* bytes, uint32_t count) {
    if (!gSetCompressed || count == 0) return;
    if (count >= kHistoryLength) {
        std::memcpy(gHistory, bytes + (count - kHistoryLength), kHistoryLength);
        gHistoryLength = kHistoryLength;
        return;
    }
    // Room for count bytes: the oldest go.
    const uint32_t keep = gHistoryLength + count <= kHistoryLength ? gHistoryLength : kHistoryLength - count;
    std::memmove(gHistory, gHistory + (gHistoryLength - keep), keep);
    std::memcpy(gHistory + keep, bytes, count);
    gHistoryLength = keep + count;
}

const unsigned char* ExtractedHistory(uint32_t* count) {
    *count = gHistoryLength;
    return gHistory;
}

bool IsCompressedEntry(const LoaderContext* ctx) {
    return gSetCompressed && ctx->bEntryKind == kCompressedEntryKind;
}

bool IsFileEntry(const LoaderContext* ctx) { return ctx->bEntryKind == 0 || IsCompressedEntry(ctx); }

int CopyInflated(LoaderContext* ctx, FileHandle out, bool* ending) {
    // The extracted size first; the stream fills the rest of the data.
    if (ctx->lEntrySize < kExtractedSizeLength) return StreamDamaged(ctx);
    unsigned char field[kExtractedSizeLength];
    int32_t got = FileRead(ctx->hArchive, field, sizeof field);
    if (got != kExtractedSizeLength) return VolumeCutShort(ctx, got < 0 ? errno : 0);
    ctx->lEntrySize -= kExtractedSizeLength;
    int32_t left = ReadLittleEndian32(field);  // still to come out of the stream
    if (left < 0) return StreamDamaged(ctx);
    if (!MatchExtractedSize(ctx, left)) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, 0);
        return 0;
    }
    if (!InflateBegin()) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, ENOMEM);
        return 0;
    }
    const unsigned char* input = gStreamChunk;
    uint32_t inputLeft = 0;  // read and not yet taken by the stream
    for (;;) {
        // Asked to end: the copy stops within a chunk, as the plain copy does.
        if (EndOfRunRequested()) {
            InflateEnd();
            *ending = true;
            return 0;
        }
        if (inputLeft == 0 && ctx->lEntrySize != 0) {
            uint32_t chunk = static_cast<uint32_t>(ctx->lEntrySize >= kCopyChunk ? kCopyChunk : ctx->lEntrySize);
            ctx->lEntrySize -= static_cast<int32_t>(chunk);
            got = FileRead(ctx->hArchive, gStreamChunk, chunk);
            if (got != static_cast<int32_t>(chunk)) return VolumeCutShort(ctx, got < 0 ? errno : 0);
            input = gStreamChunk;
            inputLeft = chunk;
        }
        // The room for this step: a chunk of the ring, never past the
        // extracted size; past it, one byte, which the stream must leave
        // empty.
        uint32_t room = static_cast<uint32_t>(left >= kCopyChunk ? kCopyChunk : left);
        unsigned char* buffer = gPastTheEnd;
        if (room != 0) {
            buffer = ManifestDataRoom(ctx, &room);
            if (buffer == nullptr) buffer = gInflatedChunk;
        } else {
            room = sizeof gPastTheEnd;
        }
        uint32_t taken = inputLeft;
        uint32_t made = room;
        const InflateOutcome outcome = InflateSome(input, &taken, buffer, &made);
        input += taken;
        inputLeft -= taken;
        if (made != 0) {
            if (buffer == gPastTheEnd) return StreamDamaged(ctx);  // longer than recorded
            left -= static_cast<int32_t>(made);
            // A file before this one did not match: the run ends with that.
            if (!ManifestDataAdd(ctx, made)) {
                InflateEnd();
                return 0;
            }
            if (FileWrite(out, buffer, made) != static_cast<int32_t>(made)) {
                RecordFileFailure(ctx, LS_ERR_WRITE, ctx->szEntryName, errno);
                InflateEnd();
                return 0;
            }
            NoteExtractedData(buffer, made);
            NoteExtractProgress(ctx, made);
        }
        if (outcome == INFLATE_DAMAGED) return StreamDamaged(ctx);
        // The files before this one, as the stream's header names them.
        if (outcome == INFLATE_NEEDS_DICTIONARY) {
            uint32_t length = 0;
            const unsigned char* history = ExtractedHistory(&length);
            if (length == 0 || !InflateSetDictionary(history, length)) return StreamDamaged(ctx);
            continue;
        }
        if (outcome == INFLATE_ENDED) {
            // Shorter than recorded, or bytes after the stream's end.
            if (left != 0 || inputLeft != 0 || ctx->lEntrySize != 0) return StreamDamaged(ctx);
            InflateEnd();
            return 1;
        }
        // No step forward with input and room both given cannot happen; with
        // the input used up, the stream is cut short.
        if (taken == 0 && made == 0) return StreamDamaged(ctx);
    }
}
