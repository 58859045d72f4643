// The data of a compressed entry: a file deflated into a zlib stream.
#pragma once

#include <cstdint>
#include <string>

namespace instset_create {

// Reads the file at path (size bytes when examined) and deflates it at
// the best compression into *stream (a zlib stream, RFC 1950), with
// *history as its preset dictionary when it is not empty (the last 32 KiB
// of the files before it); *sha256 gets the SHA-256 of the bytes read, and
// *history their last bytes in its turn. Throws Refusal when the file
// cannot be read or is no longer size bytes long.
void DeflateFile(const std::string& path, uint64_t size, std::string* history, std::string* stream,
                 std::string* sha256);

}  // namespace instset_create
