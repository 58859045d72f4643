#include "tools/instset/stub_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace instset {

const char kTargetNames[] = "linux|windows";

namespace {

struct Target {
    const char* name;
    const char* stub;      // the file name in both trees
    const char* buildDir;  // its directory in the build tree, from the build directory
};

const Target kTargets[] = {
    {"linux", "loader", "bin"},
    {"windows", "loader.exe", "win32/bin"},
};

const Target* Lookup(const std::string& name) {
    for (const Target& t : kTargets)
        if (name == t.name) return &t;
    return nullptr;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Parent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool IsTarget(const std::string& target) { return Lookup(target) != nullptr; }

std::vector<std::string> TargetStubPlaces(const std::string& target, const std::string& self) {
    std::vector<std::string> places;
    const Target* t = Lookup(target);
    if (t == nullptr || self.empty()) return places;
    const std::string binDir = Parent(self);
    const std::string above = binDir == "/" ? "" : Parent(binDir);
    const std::string prefix = above == "/" ? "" : above;
    places.push_back(prefix + "/lib/" INSTSET_PACKAGE "/" + t->stub);
    if (IsRegularFile(prefix + "/CMakeCache.txt"))
        places.push_back(prefix + "/" + t->buildDir + "/" + t->stub);
    return places;
}

std::string FindTargetStub(const std::vector<std::string>& places) {
    for (const std::string& place : places)
        if (IsRegularFile(place)) return place;
    return "";
}

std::string OwnProgramPath() {
    // Grown until the link fits: readlink cuts a longer one without a word.
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", &buffer[0], buffer.size());
        if (n < 0) return "";
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        if (buffer.size() >= (1u << 16)) return "";
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace instset
