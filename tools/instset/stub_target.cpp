/*
 * Maps a target name to the paths where its stub may lie and picks the first that is a regular
 * file. The paths are derived textually from the program's own path, which the caller passes in,
 * so a caller chains OwnProgramPath, TargetStubPlaces and FindTargetStub.
 */
#include "tools/instset/stub_target.h"

#include <cerrno>

#include "tools/instset/host/host.h"

namespace instset {

// Written out separately from kTargets, so a new target has to be added to both.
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
    host::FileStatus st;
    return host::StatusOf(path, &st) && st.isRegular;
}

const std::string kRoot(1, host::kPathSeparator);

// Purely textual: "/usr/bin" gives "/usr", "/usr" gives "/", and a path without a separator gives
// ".".
std::string Parent(const std::string& path) {
    size_t slash = path.find_last_of(host::kPathSeparators);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return kRoot;
    return path.substr(0, slash);
}

// Adds no separator of its own, so `relative` has to begin with one; only its slashes are
// converted, `directory` is kept as it is.
std::string Join(const std::string& directory, const std::string& relative) {
    std::string path = directory;
    for (char c : relative) path += c == '/' ? host::kPathSeparator : c;
    return path;
}

}  // namespace

bool IsTarget(const std::string& target) { return Lookup(target) != nullptr; }

std::vector<std::string> TargetStubPlaces(const std::string& target, const std::string& self) {
    std::vector<std::string> places;
    const Target* t = Lookup(target);
    if (t == nullptr || self.empty()) return places;
    const std::string binDir = Parent(self);
    const std::string above = binDir == kRoot ? "" : Parent(binDir);
    // The root becomes empty because the joined parts begin with a slash: /bin/instset yields
    // /lib/..., not //lib/..., while /usr/bin/instset yields /usr/lib/....
    const std::string prefix = above == kRoot ? "" : above;
    places.push_back(Join(prefix, "/lib/" INSTSET_PACKAGE "/") + t->stub);
    // The build tree: this program's build directory, and on Windows the
    // host build that holds it (build/win32 lies in build/).
    std::string build = prefix;
    if (host::kHostBuildFromOwnBuild[0] != '\0') build = Join(prefix, std::string("/") + host::kHostBuildFromOwnBuild);
    if (IsRegularFile(Join(prefix, "/CMakeCache.txt")) && IsRegularFile(Join(build, "/CMakeCache.txt")))
        places.push_back(Join(build, std::string("/") + t->buildDir + "/") + t->stub);
    return places;
}

// An empty list, as for an unknown target, also ends in the empty string.
std::string FindTargetStub(const std::vector<std::string>& places) {
    for (const std::string& place : places)
        if (IsRegularFile(place)) return place;
    return "";
}

std::string OwnProgramPath() { return host::OwnProgramPath(); }

}  // namespace instset
