/* sha256_rate: Nettle's SHA-256 rate on one core, the library the POSIX
 * loader links, for comparison with `openssl speed -evp sha256`.
 *
 * usage: sha256_rate CHUNK [MIB]
 *
 * Hashes MIB mebibytes (default 1024) of a buffer in calls of CHUNK bytes
 * (4096 is the loader's copy chunk) and prints the rate in MB/s (10^6
 * bytes, as openssl speed counts its "k" in 1000 bytes).
 */
#include <nettle/sha2.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: sha256_rate CHUNK [MIB]\n");
        return 2;
    }
    size_t chunk = (size_t)atol(argv[1]);
    size_t total = (size_t)(argc > 2 ? atol(argv[2]) : 1024) << 20;
    unsigned char* buffer = malloc(chunk);
    if (chunk == 0 || buffer == NULL) return 2;
    for (size_t i = 0; i < chunk; i++) buffer[i] = (unsigned char)(i * 7);
    struct sha256_ctx ctx;
    sha256_init(&ctx);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (size_t done = 0; done < total; done += chunk) sha256_update(&ctx, chunk, buffer);
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    printf("%.0f\n", (double)total / seconds / 1e6);
    free(buffer);
    return digest[0] == 0 && digest[1] == 0 ? 1 : 0;  /* keeps the hash from being optimised away */
}
