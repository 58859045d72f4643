// zlib's inflate over a static arena: the state (about 7 KiB) and the
// window (32 KiB at most, as the stream's header asks) are carved from it
// in turn, and the whole arena is taken back when the next stream begins.
#include "platform/inflate_stream.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>

namespace platform {
namespace {

// The state, the window of 2^15 bytes, and room for the alignment of each.
const uint32_t kArenaBytes = 48 * 1024;
alignas(16) unsigned char gArena[kArenaBytes];
uint32_t gUsed = 0;

z_stream gStream;
bool gOpen = false;

voidpf ArenaAlloc(voidpf, uInt items, uInt size) {
    const uint64_t bytes = (static_cast<uint64_t>(items) * size + 15) / 16 * 16;
    if (bytes > kArenaBytes - gUsed) return Z_NULL;  // inflate reports Z_MEM_ERROR
    void* at = gArena + gUsed;
    gUsed += static_cast<uint32_t>(bytes);
    return at;
}

// Nothing is given back one by one: the next stream takes the arena whole.
void ArenaFree(voidpf, voidpf) {}

}  // namespace

int InflateBegin() {
    InflateEnd();
    gUsed = 0;
    std::memset(&gStream, 0, sizeof gStream);
    gStream.zalloc = ArenaAlloc;
    gStream.zfree = ArenaFree;
    if (inflateInit2(&gStream, MAX_WBITS) != Z_OK) return 0;
    gOpen = true;
    return 1;
}

InflateOutcome InflateSome(const unsigned char* in, uint32_t* inCount, unsigned char* out, uint32_t* outCount) {
    if (!gOpen) {
        *inCount = 0;
        *outCount = 0;
        return INFLATE_DAMAGED;
    }
    gStream.next_in = const_cast<unsigned char*>(in);
    gStream.avail_in = *inCount;
    gStream.next_out = out;
    gStream.avail_out = *outCount;
    const int result = inflate(&gStream, Z_NO_FLUSH);
    *inCount -= gStream.avail_in;
    *outCount -= gStream.avail_out;
    switch (result) {
        case Z_STREAM_END: return INFLATE_ENDED;
        case Z_NEED_DICT: return INFLATE_NEEDS_DICTIONARY;
        case Z_OK:
        case Z_BUF_ERROR: return INFLATE_GOING;  // no progress possible without input or room
        default: return INFLATE_DAMAGED;         // Z_DATA_ERROR, Z_MEM_ERROR
    }
}

int InflateSetDictionary(const unsigned char* bytes, uint32_t count) {
    if (!gOpen) return 0;
    return inflateSetDictionary(&gStream, bytes, count) == Z_OK ? 1 : 0;
}

void InflateEnd() {
    if (gOpen) inflateEnd(&gStream);
    gOpen = false;
}

}  // namespace platform
