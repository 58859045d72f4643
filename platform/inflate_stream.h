// Inflating one zlib stream (RFC 1950: a deflate stream with its header
// and Adler-32) at a time, over static storage: the inflate state and its
// window lie in a fixed arena, so nothing is allocated per file.
#pragma once

#include <cstdint>

namespace platform {

enum InflateOutcome : int {
    INFLATE_GOING = 0,    // the stream goes on: more input, or more room for output
    INFLATE_ENDED = 1,    // the stream's end and its Adler-32 were read, and matched
    INFLATE_DAMAGED = 2,  // not a sound stream (a bad header, block, code or check)
    INFLATE_NEEDS_DICTIONARY = 3,  // the header asks for a preset dictionary (InflateSetDictionary)
};

// The preset dictionary the stream's header asked for: 1 when these bytes
// are the one it names (its Adler-32), else 0 (the stream is damaged).
int InflateSetDictionary(const unsigned char* bytes, uint32_t count);

// Begins a new stream, ending one still open. 1, or 0 when the state cannot
// be made (it never can fail with the arena sized as it is).
int InflateBegin();

// Inflates from in (*inCount bytes) into out (room for *outCount bytes): on
// return *inCount is the count of input bytes taken and *outCount the count
// of bytes produced. Never writes more than the room given.
InflateOutcome InflateSome(const unsigned char* in, uint32_t* inCount, unsigned char* out, uint32_t* outCount);

// Ends the stream open, if any.
void InflateEnd();

}  // namespace platform
