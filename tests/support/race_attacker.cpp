// Another user's program that races a victim in a directory both can
// write to: it watches the directory with inotify, says "ready" on
// standard output once the watch is set, and acts on the first event that
// names a matching entry, at the moment the victim made it. Nothing here
// waits for a time; the test that starts it waits for its lines.
//
//   race_attacker DIR PREFIX rename-and-link STOLEN TARGET
//       on the creation of DIR/PREFIX*: renames it to DIR/STOLEN and puts
//       a symbolic link to TARGET in its place
//   race_attacker DIR NAME mkdir TWIN
//       on the creation of DIR/NAME: makes the directory DIR/TWIN (mode 0777)
//
// Says "acted NAME" (the entry it acted on) and ends with 0, or ends with 1
// and the reason on standard error.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "race_attacker: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: race_attacker DIR PREFIX rename-and-link STOLEN TARGET | DIR NAME mkdir TWIN\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string prefix = argv[2];
    const std::string action = argv[3];
    const bool exact = action == "mkdir";
    if (action != "mkdir" && !(action == "rename-and-link" && argc == 6)) return 2;

    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0) return Fail("inotify_init1");
    if (inotify_add_watch(watch, dir.c_str(), IN_CREATE) < 0) return Fail("inotify_add_watch " + dir);
    std::printf("ready\n");
    std::fflush(stdout);

    alignas(struct inotify_event) char buffer[sizeof(struct inotify_event) + NAME_MAX + 1];
    for (;;) {
        ssize_t n = read(watch, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail("read of the watch");
        for (char* p = buffer; p < buffer + n;) {
            const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(p);
            p += sizeof(struct inotify_event) + event->len;
            if (event->len == 0) continue;
            const std::string name = event->name;
            if (exact ? name != prefix : name.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string path = dir + "/" + name;
            if (action == "mkdir") {
                if (mkdir((dir + "/" + argv[4]).c_str(), 0777) != 0) return Fail("mkdir");
                chmod((dir + "/" + argv[4]).c_str(), 0777);
            } else {
                if (rename(path.c_str(), (dir + "/" + argv[4]).c_str()) != 0) return Fail("rename " + path);
                if (symlink(argv[5], path.c_str()) != 0) return Fail("symlink " + path);
            }
            std::printf("acted %s\n", name.c_str());
            return 0;
        }
    }
}
