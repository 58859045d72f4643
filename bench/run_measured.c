/* run_measured: runs a command and writes what it took to a file.
 *
 * usage: run_measured OUT COMMAND [ARG...]
 *
 * Writes one line to OUT: the wall time in seconds (CLOCK_MONOTONIC around
 * the fork and the wait), the CPU time in seconds (user and system of the
 * command and its children, from wait4's resource usage, to the
 * microsecond) and the peak resident memory in KiB. Exits with the
 * command's status (128 + the signal when one ended it).
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Seconds(struct timespec t) { return (double)t.tv_sec + (double)t.tv_nsec / 1e9; }
static double TimevalSeconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: run_measured OUT COMMAND [ARG...]\n");
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) {
        perror("run_measured: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
        perror("run_measured: wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) {
        perror(argv[1]);
        return 2;
    }
    fprintf(out, "%.4f %.4f %ld\n", Seconds(end) - Seconds(start),
            TimevalSeconds(usage.ru_utime) + TimevalSeconds(usage.ru_stime), usage.ru_maxrss);
    if (fclose(out) != 0) {
        perror(argv[1]);
        return 2;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
