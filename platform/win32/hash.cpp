// SHA-256 through the system's CNG. bcrypt.dll is not imported: a DLL named
// in the import table is looked for beside the program before anything of
// ours runs. It is loaded at the first hash, from the system directory
// alone, and stays loaded for the rest of the run.
#include <cerrno>
#include <cstring>

#include "platform/win32/win32.h"
// After windows.h, which it needs.
#include <bcrypt.h>

namespace platform {
namespace {

typedef LONG(WINAPI* OpenAlgorithmProc)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
typedef LONG(WINAPI* CreateHashProc)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG,
                                     ULONG);
typedef LONG(WINAPI* HashDataProc)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
typedef LONG(WINAPI* FinishHashProc)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
typedef LONG(WINAPI* DestroyHashProc)(BCRYPT_HASH_HANDLE);

struct Cng {
    bool tried;
    BCRYPT_ALG_HANDLE algorithm;
    CreateHashProc createHash;
    HashDataProc hashData;
    FinishHashProc finishHash;
    DestroyHashProc destroyHash;
};
Cng gCng;

template <typename T>
T Proc(::HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// The SHA-256 provider, opened once; null when the system has none.
bool Provider() {
    if (gCng.tried) return gCng.algorithm != nullptr;
    gCng.tried = true;
    ::HMODULE bcrypt = ::LoadLibraryExA("bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (bcrypt == nullptr) return false;
    OpenAlgorithmProc open = Proc<OpenAlgorithmProc>(bcrypt, "BCryptOpenAlgorithmProvider");
    gCng.createHash = Proc<CreateHashProc>(bcrypt, "BCryptCreateHash");
    gCng.hashData = Proc<HashDataProc>(bcrypt, "BCryptHashData");
    gCng.finishHash = Proc<FinishHashProc>(bcrypt, "BCryptFinishHash");
    gCng.destroyHash = Proc<DestroyHashProc>(bcrypt, "BCryptDestroyHash");
    if (open == nullptr || gCng.createHash == nullptr || gCng.hashData == nullptr ||
        gCng.finishHash == nullptr || gCng.destroyHash == nullptr)
        return false;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return false;
    gCng.algorithm = algorithm;
    return true;
}

BCRYPT_HASH_HANDLE* Handle(Sha256State* state) { return reinterpret_cast<BCRYPT_HASH_HANDLE*>(state->opaque); }

}  // namespace

int Sha256Begin(Sha256State* state) {
    state->fBegun = 0;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash object is CNG's own (no buffer given): nothing of ours to size.
    if (!Provider() || gCng.createHash(gCng.algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
        errno = ENOSYS;
        return 0;
    }
    std::memcpy(state->opaque, &hash, sizeof hash);
    state->fBegun = 1;
    return 1;
}

void Sha256Add(Sha256State* state, const void* data, uint32_t count) {
    if (!state->fBegun) return;
    // CNG takes a non-const buffer that it only reads.
    gCng.hashData(*Handle(state), static_cast<PUCHAR>(const_cast<void*>(data)), count, 0);
}

void Sha256End(Sha256State* state, unsigned char* digest) {
    if (!state->fBegun) return;
    state->fBegun = 0;
    unsigned char scratch[kSha256Length];
    if (gCng.finishHash(*Handle(state), digest != nullptr ? digest : scratch, kSha256Length, 0) < 0 &&
        digest != nullptr)
        std::memset(digest, 0, kSha256Length);  // matches no stored hash
    gCng.destroyHash(*Handle(state));
}

}  // namespace platform
