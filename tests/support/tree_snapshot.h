// A snapshot of a directory tree as lstat sees it: every name with its
// type, mode, owner, size, contents (files) and target (links). Two equal
// snapshots mean nothing in the tree was written, followed into, created
// or removed.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "tests/support/test_support.h"

namespace testing_support {

inline void SnapshotInto(const std::string& path, const std::string& name, std::map<std::string, std::string>* out) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                        std::to_string(st.st_ino);
    if (S_ISREG(st.st_mode)) {
        entry += " file " + ReadFile(path) + " " + std::to_string(st.st_mtime);
    } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        entry += " link " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    (*out)[name] = entry;
    if (!S_ISDIR(st.st_mode)) return;
    if (DIR* d = opendir(path.c_str())) {
        while (struct dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            SnapshotInto(path + "/" + e->d_name, name + "/" + e->d_name, out);
        }
        closedir(d);
    }
}

inline std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    SnapshotInto(root, ".", &out);
    return out;
}

}  // namespace testing_support
