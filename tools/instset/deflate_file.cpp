/*
 * Compresses one file into a zlib stream in a single pass, hashing the same bytes as it goes, so
 * digest and stream describe one reading of the file. Each chunk is read, hashed, added to the
 * history and then deflated. The history links successive calls: it primes the compressor for this
 * file and leaves here ready for the next, so files must be inflated in the same order. Local
 * guards free the descriptor, hash and zlib state on a throw.
 */
#include "tools/instset/deflate_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "installset/installset.h"
#include "platform/platform.h"
#include "tools/instset/host/host.h"
#include "tools/instset/codepage.h"
#include "tools/instset/set_plan.h"

namespace instset_create {
namespace {

// Build this right after the failed call, before any cleanup can change errno.
std::string CannotRead(const std::string& path) {
    return instset::Escaped(path) + ": cannot read: " + std::strerror(errno);
}

}  // namespace

// After a throw *stream and *history may already hold part of this file, so neither is fit for
// further use.
void DeflateFile(const std::string& path, uint64_t size, std::string* history, std::string* stream,
                 std::string* sha256) {
    instset::host::File in = instset::host::OpenRead(path);
    if (in == instset::host::kNoFile) throw Refusal(CannotRead(path));
    struct Closer {
        instset::host::File fd;
        ~Closer() { instset::host::CloseFile(fd); }
    } closer{in};
    platform::Sha256State hash;
    if (!platform::Sha256Begin(&hash)) throw Refusal(std::string("no SHA-256 for the manifest: ") + std::strerror(errno));
    z_stream z;
    // Zeroed allocator fields make zlib use its own malloc and free.
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        // The Ender guard does not exist yet, so the hash is ended by hand here.
        platform::Sha256End(&hash, nullptr);
        throw Refusal(instset::Escaped(path) + ": cannot compress: zlib has no memory");
    }
    struct Ender {
        z_stream* z;
        platform::Sha256State* hash;
        ~Ender() {
            deflateEnd(z);
            if (hash->fBegun) platform::Sha256End(hash, nullptr);
        }
    } ender{&z, &hash};
    // zlib takes a preset dictionary only before the first deflate call, and the loop below
    // changes *history.
    if (!history->empty() &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(history->data()), static_cast<uInt>(history->size())) !=
            Z_OK)
        throw Refusal(instset::Escaped(path) + ": cannot compress: zlib refuses the dictionary");
    const size_t kChunk = 256 * 1024;
    std::vector<unsigned char> input(kChunk);
    std::vector<unsigned char> output(kChunk);
    stream->clear();
    uint64_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        // With 600 KiB the rounds take 256, 256 and 88 KiB; an empty file gets one round of 0
        // bytes, which still finishes a valid stream.
        size_t want = static_cast<size_t>(left < kChunk ? left : kChunk);
        size_t got = 0;
        while (got < want) {
            int64_t n = instset::host::Read(in, input.data() + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Refusal(CannotRead(path));
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (got < want)
            throw Refusal(instset::Escaped(path) + ": changed while the set was made (" + std::to_string(size) +
                          " bytes when examined, fewer now)");
        left -= got;
        platform::Sha256Add(&hash, input.data(), static_cast<uint32_t>(got));
        // The history for the next file: the last kHistoryLength bytes.
        history->append(reinterpret_cast<const char*>(input.data()), got);
        // A short file leaves the tail of earlier files in front of its own bytes.
        if (history->size() > kHistoryLength) history->erase(0, history->size() - kHistoryLength);
        if (left == 0) {
            // One byte more would mean the file grew since it was examined.
            unsigned char extra;
            int64_t n = instset::host::Read(in, &extra, 1);
            if (n > 0)
                throw Refusal(instset::Escaped(path) + ": changed while the set was made (" + std::to_string(size) +
                              " bytes when examined, more now)");
            flush = Z_FINISH;
        }
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(got);
        // A full output buffer may mean more is pending, so deflate runs again until it leaves
        // room.
        do {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(kChunk);
            deflate(&z, flush);
            stream->append(reinterpret_cast<const char*>(output.data()), kChunk - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    unsigned char digest[platform::kSha256Length];
    platform::Sha256End(&hash, digest);
    // The digest is raw bytes, not hex text.
    sha256->assign(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace instset_create
