/* until_setup: starts a program file and measures the time until the setup
 * program it carries is running.
 *
 * usage: until_setup FIFO OUT PROGRAM [ARG...]
 *
 * The setup program of the bench's sets writes its process id into the
 * FIFO (made by the caller) as the first thing it does, and then waits.
 * until_setup takes the clock (CLOCK_MONOTONIC) before the fork and when
 * that line arrives, reads the program's peak resident memory (VmHWM) at
 * that moment, then ends the setup program (SIGKILL) and the program itself
 * (SIGTERM, on which the loader removes its files) and waits for it.
 * Writes one line to OUT: the seconds to the setup program, the CPU time of
 * the program until it ended (user and system, wait4) and the peak in KiB.
 * Fails when the program ends before its setup program ran, or after
 * TIMEOUT seconds (environment, default 300).
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Seconds(struct timespec t) { return (double)t.tv_sec + (double)t.tv_nsec / 1e9; }
static double TimevalSeconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

static long PeakKib(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (f == NULL) return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f) != NULL)
        if (strncmp(line, "VmHWM:", 6) == 0) kib = strtol(line + 6, NULL, 10);
    fclose(f);
    return kib;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: until_setup FIFO OUT PROGRAM [ARG...]\n");
        return 2;
    }
    const char* limit = getenv("TIMEOUT");
    const double timeout = limit != NULL ? atof(limit) : 300;
    /* Opened before the start, without blocking: a reader with no writer yet. */
    int fifo = open(argv[1], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) {
        perror(argv[1]);
        return 2;
    }
    struct timespec start, ran, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) {
        perror("until_setup: fork");
        return 2;
    }
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execvp(argv[3], argv + 3);
        perror(argv[3]);
        _exit(127);
    }
    char text[32];
    size_t got = 0;
    for (;;) {
        struct pollfd p = {fifo, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready > 0) {
            ssize_t n = read(fifo, text + got, sizeof text - 1 - got);
            if (n > 0) got += (size_t)n;
            if (got > 0 && (memchr(text, '\n', got) != NULL || got == sizeof text - 1)) break;
        }
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "until_setup: %s ended before its setup program ran\n", argv[3]);
            return 1;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (Seconds(now) - Seconds(start) > timeout) {
            fprintf(stderr, "until_setup: no setup program after %.0f s\n", timeout);
            kill(child, SIGKILL);
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &ran);
    long peak = PeakKib(child);
    text[got] = '\0';
    pid_t setup = (pid_t)strtol(text, NULL, 10);
    if (setup > 1) kill(setup, SIGKILL);
    kill(child, SIGTERM);
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
        perror("until_setup: wait4");
        return 2;
    }
    FILE* out = fopen(argv[2], "w");
    if (out == NULL) {
        perror(argv[2]);
        return 2;
    }
    fprintf(out, "%.4f %.4f %ld\n", Seconds(ran) - Seconds(start),
            TimevalSeconds(usage.ru_utime) + TimevalSeconds(usage.ru_stime), peak);
    return fclose(out) == 0 ? 0 : 2;
}
