// A setup program that needs nothing of the machine: statically linked, no
// shell, no other file. It speaks the loader's handshake (Active=1 in
// [Loader] of orvane.ini in LOADER_WINDIR, then Active=0 once the loader
// has seen it, that is once the loader has opened the file after it was
// written) and tells on standard output where it runs and what lies beside
// it.
#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The whole file is the loader's section: written beside it, renamed into place.
bool SetActive(const std::string& ini, int value) {
    std::string tmp = ini + ".setup";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fprintf(f, "[Loader]\r\nActive=%d\r\n", value) > 0;
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(tmp.c_str(), ini.c_str()) == 0;
}

// Reads the watch on the Windows directory until orvane.ini has been
// replaced (by us) and then opened (by the loader); false when that does
// not happen within ten minutes, far past any machine's slowness.
bool WaitForTheLoadersLook(int watch) {
    bool replaced = false;
    for (;;) {
        struct pollfd p = {watch, POLLIN, 0};
        if (poll(&p, 1, 600 * 1000) != 1) return false;
        alignas(struct inotify_event) char buffer[4096];
        ssize_t n = read(watch, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (char* at = buffer; at < buffer + n;) {
            const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(at);
            if (e->len > 0 && std::string(e->name) == "orvane.ini") {
                if (e->mask & IN_MOVED_TO) replaced = true;
                if ((e->mask & IN_OPEN) && replaced) return true;
            }
            at += sizeof(struct inotify_event) + e->len;
        }
    }
}

}  // namespace

int main(int, char** argv) {
    const char* windir = std::getenv("LOADER_WINDIR");
    if (windir == nullptr) {
        std::fprintf(stderr, "bare setup: no LOADER_WINDIR\n");
        return 1;
    }
    const std::string ini = std::string(windir) + "/orvane.ini";
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, windir, IN_OPEN | IN_MOVED_TO) < 0) {
        std::perror("bare setup: watching the Windows directory");
        return 1;
    }
    if (!SetActive(ini, 1)) {
        std::perror("bare setup: orvane.ini");
        return 1;
    }
    // The loader starts it by its path in the work directory.
    std::string self = argv[0];
    std::string here = self.substr(0, self.find_last_of('/'));
    std::printf("bare setup: running in %s\n", here.c_str());
    if (DIR* dir = opendir(here.c_str())) {
        while (struct dirent* e = readdir(dir)) {
            struct stat st;
            if (e->d_name[0] != '.' && stat((here + "/" + e->d_name).c_str(), &st) == 0)
                std::printf("bare setup: beside me %s, %lld bytes\n", e->d_name,
                            static_cast<long long>(st.st_size));
        }
        closedir(dir);
    }
    std::fflush(stdout);
    if (!WaitForTheLoadersLook(watch)) {
        std::fprintf(stderr, "bare setup: the loader never looked at orvane.ini\n");
        return 1;
    }
    if (!SetActive(ini, 0)) {
        std::perror("bare setup: orvane.ini");
        return 1;
    }
    std::printf("bare setup: done\n");
    return 0;
}
