/* bare_extract: the least an extractor can do, as a peer for the benchmarks.
 *
 * usage: bare_extract ARCHIVE.tar DIR CHUNK STAMP
 *
 * Extracts the plain files of a ustar archive (names without '/', as the
 * benchmark's payloads have them) into DIR with nothing but the system calls
 * the work needs: openat(O_CREAT|O_EXCL), write in pieces of CHUNK bytes,
 * close, and the modification time. STAMP "after" sets it by name after the
 * close, in the loader's order; "fd" sets it on the descriptor before the
 * close. The archive is read in 128 KiB pieces. No checks beyond the
 * system calls' own answers, no listing, no register: what is left of an
 * extractor's time is the kernel's work for these files.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char buffer[1 << 17];
static size_t filled, next;
static int archive = -1;

/* At least `need` bytes buffered from `next` on; 0 at the end of the archive. */
static int Have(size_t need) {
    if (filled - next >= need) return 1;
    memmove(buffer, buffer + next, filled - next);
    filled -= next;
    next = 0;
    while (filled < need) {
        ssize_t n = read(archive, buffer + filled, sizeof buffer - filled);
        if (n <= 0) return 0;
        filled += (size_t)n;
    }
    return 1;
}

static int Fail(const char* what, const char* name) {
    fprintf(stderr, "bare_extract: %s: ", name);
    perror(what);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: bare_extract ARCHIVE.tar DIR CHUNK after|fd\n");
        return 2;
    }
    archive = open(argv[1], O_RDONLY | O_CLOEXEC);
    int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    long chunk = atol(argv[3]);
    int stampOnDescriptor = strcmp(argv[4], "fd") == 0;
    if (archive < 0 || dir < 0 || chunk <= 0 || chunk > (long)sizeof buffer) {
        fprintf(stderr, "bare_extract: cannot open %s or %s, or CHUNK is not 1 to %zu\n", argv[1], argv[2],
                sizeof buffer);
        return 2;
    }
    for (;;) {
        if (!Have(512)) return Fail("read", argv[1]);
        const unsigned char* header = buffer + next;
        if (header[0] == 0) return 0; /* the end-of-archive block */
        char name[101];
        memcpy(name, header, 100);
        name[100] = '\0';
        char type = (char)header[156];
        long size = strtol((const char*)header + 124, NULL, 8);
        long mtime = strtol((const char*)header + 136, NULL, 8);
        next += 512;
        if ((type != '0' && type != '\0') || strchr(name, '/') != NULL || size < 0) {
            fprintf(stderr, "bare_extract: %s: only plain files without a directory\n", name);
            return 1;
        }
        int out = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0) return Fail("open", name);
        for (long left = size; left > 0;) {
            size_t piece = left < chunk ? (size_t)left : (size_t)chunk;
            if (!Have(piece)) return Fail("read", argv[1]);
            if (write(out, buffer + next, piece) != (ssize_t)piece) return Fail("write", name);
            next += piece;
            left -= (long)piece;
        }
        size_t padding = (size_t)((512 - size % 512) % 512);
        if (padding > 0 && !Have(padding)) return Fail("read", argv[1]);
        next += padding;
        struct timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
        if (stampOnDescriptor && futimens(out, times) != 0) return Fail("futimens", name);
        if (close(out) != 0) return Fail("close", name);
        if (!stampOnDescriptor && utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW) != 0)
            return Fail("utimensat", name);
    }
}
