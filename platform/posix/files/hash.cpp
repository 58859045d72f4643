// SHA-256 through Nettle, linked statically into the shipped loader. Its
// fat build picks the processor's SHA instructions when there are any.
#include <nettle/sha2.h>

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace platform {

static_assert(sizeof(sha256_ctx) <= sizeof(Sha256State::opaque), "Sha256State too small for Nettle");
static_assert(alignof(sha256_ctx) <= 8, "Sha256State not aligned for Nettle");

namespace {
sha256_ctx* Context(Sha256State* state) { return reinterpret_cast<sha256_ctx*>(state->opaque); }
}  // namespace

int Sha256Begin(Sha256State* state) {
    sha256_init(new (state->opaque) sha256_ctx);
    state->fBegun = 1;
    return 1;
}

void Sha256Add(Sha256State* state, const void* data, uint32_t count) {
    if (state->fBegun) sha256_update(Context(state), count, static_cast<const uint8_t*>(data));
}

void Sha256End(Sha256State* state, unsigned char* digest) {
    if (!state->fBegun) return;
    state->fBegun = 0;
    if (digest != nullptr) sha256_digest(Context(state), SHA256_DIGEST_SIZE, digest);
}

}  // namespace platform
