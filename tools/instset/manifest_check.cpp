/*
 * Puts a manifest fault into words, and checks a file's data against the SHA-256 in its manifest
 * record. The two hashing functions read from ctx->hArchive in chunks of at most 64 KiB, take the
 * expected hash from CurrentManifest, and leave the reason for a failure in ctx->nReadFault, which
 * ManifestProblemText later turns into a message. Both also hand the extracted bytes to
 * NoteExtractedData, because a later compressed file may need them as its dictionary; entries
 * therefore have to be hashed in set order.
 */
#include "tools/instset/manifest_check.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/inflate_stream.h"
#include "tools/instset/codepage.h"

using namespace platform;

namespace instset {
namespace {

std::string Name(const char* stored) { return "\"" + ShownName(ReadingCodePage(), stored) + "\""; }

// The compressed kind counts as a file only in a set that has compression; elsewhere the same
// number reads as a link.
std::string Kind(int kind) {
    return kind == 0 || (kind == kCompressedEntryKind && SetHasCompression()) ? "file" : "link";
}

// The manifest's record, as the words name it.
std::string Record(const ManifestState& m) {
    return "entry " + std::to_string(m.lRecordsRead) + " of the manifest (" + Kind(m.bKind) + " " +
           Name(m.szName) + " in volume " + std::to_string(m.nVolume) + ")";
}

}  // namespace

// nReadFault is looked at first: nMismatch says which field differs and is consulted only when the
// fault is neither damage nor a wrong hash.
std::string ManifestProblemText(const LoaderContext& ctx) {
    const ManifestState& m = *CurrentManifest(&ctx);
    const std::string here = Kind(ctx.bEntryKind) + " " + Name(ctx.szEntryName);
    if (ctx.nReadFault == RF_MANIFEST_DAMAGED)
        return std::string("the manifest is damaged: ") + (m.pszDamage != nullptr ? m.pszDamage : "unreadable");
    if (ctx.nReadFault == RF_MANIFEST_HASH)
        return Record(m) + ": the data does not have the SHA-256 the manifest records (the file is damaged)";
    switch (m.nMismatch) {
        case MM_NO_RECORD:
            return "the " + here + " is not in the manifest, which lists " + std::to_string(m.lRecords) +
                   " entries (an entry was added)";
        case MM_VOLUME:
            return Record(m) + " was expected here, but this is volume " + std::to_string(ctx.nVolumes) +
                   " with the " + here + " (a volume was replaced or exchanged)";
        // The hint at an exchanged volume is given only from the second volume on.
        case MM_KIND:
        case MM_NAME:
            return Record(m) + " was expected here, not the " + here +
                   (ctx.nVolumes > 1 ? " (a volume was replaced or exchanged)" : "");
        // This case covers two differences. When header and record agree on the stored size, say
        // 500 and 500, the extracted size is what differs, and the general message would show two
        // equal numbers.
        case MM_SIZE:
            if (SetHasCompression() && m.bKind == kCompressedEntryKind && ctx.lEntrySize == m.lSize)
                return Record(m) + ": the compressed data's extracted size is not the manifest's " +
                       std::to_string(m.lExtracted);
            return Record(m) + ": the header says " + std::to_string(ctx.lEntrySize) +
                   " bytes, the manifest " + std::to_string(m.lSize);
        case MM_TIME:
            return Record(m) + ": the header's time stamp is " + std::to_string(ctx.lEntryTime) +
                   ", the manifest's " + std::to_string(m.lTime);
        case MM_MISSING:
            return "the set ends after " + std::to_string(m.lRecordsRead) + " entries; the manifest lists " +
                   std::to_string(m.lRecords) + " (a volume was cut short or replaced)";
        default:
            return "the set does not match its manifest";
    }
}

// Without a manifest this returns true before reading a byte, so the position has not moved. A
// size of 0 skips the loop and compares the hash of no data.
bool HashEntryData(LoaderContext* ctx, int32_t size, int* error) {
    *error = 0;
    const ManifestState& manifest = *CurrentManifest(ctx);
    if (!manifest.fPresent) return true;
    // Hashed here, on this thread: the verdict is wanted for this entry.
    const uint32_t kChunk = 1u << 16;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    Sha256State hash;
    if (!Sha256Begin(&hash)) {
        *error = errno;
        ctx->nReadFault = RF_NONE;
        return false;
    }
    int32_t left = size;
    while (left > 0) {
        // The last chunk is cut to what is left, so the read never runs into the next header:
        // 150000 bytes are read as 65536, 65536 and 18928.
        uint32_t want = static_cast<uint32_t>(left) < kChunk ? static_cast<uint32_t>(left) : kChunk;
        if (!ReadExactly(ctx->hArchive, buffer.get(), want, error)) {
            // Once Sha256Begin has succeeded, every way out ends the hash; null means that no
            // digest is wanted.
            Sha256End(&hash, nullptr);
            ctx->nReadFault = RF_DATA_CUT_SHORT;
            return false;
        }
        Sha256Add(&hash, buffer.get(), want);
        NoteExtractedData(buffer.get(), want);  // a compressed file's dictionary
        left -= static_cast<int32_t>(want);
    }
    unsigned char digest[kSha256Length];
    Sha256End(&hash, digest);
    if (std::memcmp(digest, manifest.abHash, sizeof digest) != 0) {
        ctx->nReadFault = RF_MANIFEST_HASH;
        return false;
    }
    return true;
}

// The data is a field with the extracted size, then the compressed stream; size counts both. left
// counts the extracted bytes still due, streamLeft the compressed bytes not yet read from the
// volume.
bool HashInflatedData(LoaderContext* ctx, int32_t size, int* error) {
    *error = 0;
    const ManifestState& manifest = *CurrentManifest(ctx);
    if (!manifest.fPresent) return true;
    unsigned char field[kExtractedSizeLength];
    // A size too small for the field fails before any read, so *error stays 0; the next line
    // repeats the test to tell that from a volume that ends early.
    if (size < kExtractedSizeLength || !ReadExactly(ctx->hArchive, field, sizeof field, error)) {
        ctx->nReadFault = size < kExtractedSizeLength ? RF_STREAM_DAMAGED : RF_DATA_CUT_SHORT;
        return false;
    }
    int32_t left = ReadLittleEndian32(field);
    // Compared before inflating, so a wrong size costs no work. The fault is left as
    // MatchExtractedSize set it.
    if (!MatchExtractedSize(ctx, left)) return false;
    int32_t streamLeft = size - kExtractedSizeLength;
    const uint32_t kChunk = 1u << 16;
    std::unique_ptr<unsigned char[]> input(new unsigned char[kChunk]);
    std::unique_ptr<unsigned char[]> output(new unsigned char[kChunk]);
    Sha256State hash;
    if (!Sha256Begin(&hash)) {
        *error = errno;
        ctx->nReadFault = RF_NONE;
        return false;
    }
    // *error stays as the read that failed left it (0 for a fault of the
    // stream, or the end of the volume).
    auto fail = [&](ReadFault fault) {
        InflateEnd();
        Sha256End(&hash, nullptr);
        ctx->nReadFault = fault;
        return false;
    };
    if (!InflateBegin()) return fail(RF_STREAM_DAMAGED);
    const unsigned char* at = input.get();
    uint32_t have = 0;
    for (;;) {
        // Refilled only when the buffer is used up, as a read overwrites it from the start and
        // would destroy input that at still points to.
        if (have == 0 && streamLeft > 0) {
            uint32_t want = static_cast<uint32_t>(streamLeft) < kChunk ? static_cast<uint32_t>(streamLeft) : kChunk;
            if (!ReadExactly(ctx->hArchive, input.get(), want, error)) return fail(RF_DATA_CUT_SHORT);
            streamLeft -= static_cast<int32_t>(want);
            at = input.get();
            have = want;
        }
        // Past the extracted size the stream gets one byte of room, which
        // it must leave empty.
        uint32_t room = left > 0 ? (static_cast<uint32_t>(left) < kChunk ? static_cast<uint32_t>(left) : kChunk) : 1;
        // Both go in as the space available and come back as the bytes used. For 100000 extracted
        // bytes the room is 65536, then 34464 if the first was filled, then 1.
        uint32_t taken = have;
        uint32_t made = room;
        const InflateOutcome outcome = InflateSome(at, &taken, output.get(), &made);
        at += taken;
        have -= taken;
        if (made != 0 && left == 0) return fail(RF_STREAM_DAMAGED);
        // Hashed before the outcome is looked at, because the call that ends the stream can also
        // deliver the last bytes.
        Sha256Add(&hash, output.get(), made);
        NoteExtractedData(output.get(), made);
        left -= static_cast<int32_t>(made);
        if (outcome == INFLATE_DAMAGED) return fail(RF_STREAM_DAMAGED);
        // The dictionary is the data noted from extraction so far; with none the stream cannot go
        // on. The continue passes over the check for progress below, since this call may have
        // neither taken nor made a byte.
        if (outcome == INFLATE_NEEDS_DICTIONARY) {
            uint32_t length = 0;
            const unsigned char* history = ExtractedHistory(&length);
            if (length == 0 || !InflateSetDictionary(history, length)) return fail(RF_STREAM_DAMAGED);
            continue;
        }
        if (outcome == INFLATE_ENDED) {
            // The end counts only when everything is used up: the extracted size reached, no input
            // left in the buffer, and none in the entry.
            if (left != 0 || have != 0 || streamLeft != 0) return fail(RF_STREAM_DAMAGED);
            break;
        }
        // A call that moves nothing would repeat forever, for instance when the input runs out
        // before the stream's end.
        if (taken == 0 && made == 0) return fail(RF_STREAM_DAMAGED);
    }
    InflateEnd();
    unsigned char digest[kSha256Length];
    Sha256End(&hash, digest);
    if (std::memcmp(digest, manifest.abHash, sizeof digest) != 0) {
        ctx->nReadFault = RF_MANIFEST_HASH;
        return false;
    }
    return true;
}

}  // namespace instset
