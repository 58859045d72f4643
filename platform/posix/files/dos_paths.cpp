// Drive map and the translation between DOS paths and host paths.
#include "platform/posix/files/dos_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host_paths.h"
#include "platform/platform.h"
#include "platform/posix/system/errno_kept.h"

namespace platform {
namespace posix {
namespace {

const size_t kMaxDosPath = kMaxPathLength;

struct DriveMap {
    std::string roots[26];  // host directory per letter, empty when unmapped
    // Without the setting: T: is the user's private directory in this host
    // temporary directory, found or made when T: is first used.
    std::string privateTempIn;
};

std::string WithoutTrailingSlashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string HostTempDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/') return WithoutTrailingSlashes(tmp);
    return "/tmp";
}

// The names the user's private directory may have in the host temporary
// directory: loader-UID, then loader-UID.1 to .9.
const int kPrivateTempNames = 10;

// True when name in the directory open at base is a directory of the
// user's own, private to the user (nothing for group or others), itself
// and not a link.
bool IsPrivateDirectoryOfUser(int base, const std::string& name) {
    int fd = openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool mine = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                (st.st_mode & 077) == 0;
    close(fd);
    return mine;
}

// A fallback loader-UID.XXXXXX in the directory open at base that is the
// user's private directory (checked as the first name is); empty when
// there is none.
std::string OwnFallbackDirectory(int base, const std::string& stem) {
    int fd = openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::string();
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        close(fd);
        return std::string();
    }
    const std::string prefix = stem + ".";
    std::string found;
    while (struct dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        bool generated = true;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i]))) generated = false;
        if (generated && IsPrivateDirectoryOfUser(base, name)) {
            found = name;
            break;
        }
    }
    closedir(listing);
    return found;
}

// The user's private directory in the host temporary directory dir, made
// (mode 0700) when it is not there: the first of its names that is free
// or already the user's private directory. A name that something else
// holds (another user's directory, a link, a file, a directory open to
// others) is passed over and left as it is; when all of them are held, a
// fallback loader-UID.XXXXXX that an earlier run made is used again, or
// else a fresh one is made, which nobody can guess beforehand (so they do
// not pile up, one per run). Empty when there is none (no such directory,
// no room).
std::string PrivateTempDirectory(const std::string& dir) {
    ErrnoKept keep;
    int base = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return std::string();
    std::string stem = "loader-" + std::to_string(geteuid());
    std::string found;
    for (int n = 0; n < kPrivateTempNames && found.empty(); ++n) {
        std::string name = n == 0 ? stem : stem + "." + std::to_string(n);
        if (mkdirat(base, name.c_str(), 0700) != 0 && errno != EEXIST) break;  // nothing can be made here
        if (IsPrivateDirectoryOfUser(base, name)) found = name;
    }
    if (found.empty()) found = OwnFallbackDirectory(base, stem);
    if (found.empty()) {
        std::string pattern = (dir == "/" ? dir : dir + "/") + stem + ".XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) {
            std::string made = buffer.data();
            std::string name = made.substr(made.rfind('/') + 1);
            if (IsPrivateDirectoryOfUser(base, name)) found = name;
        }
    }
    close(base);
    if (found.empty()) return std::string();
    return (dir == "/" ? dir : dir + "/") + found;
}

// Parses LOADER_DRIVES. A malformed entry is reported once and skipped, so
// a typo never silently maps a drive somewhere unexpected.
DriveMap ParseDriveMap(const char* setting) {
    DriveMap map;
    if (setting == nullptr) {
        map.roots['C' - 'A'] = "/";
        map.privateTempIn = HostTempDirectory();
        return map;
    }
    static std::string warnedAbout;
    std::string text = setting;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        char letter = AsciiUpper(entry[0]);
        bool valid = entry.size() >= 3 && letter >= 'A' && letter <= 'Z' && entry[1] == '=' &&
                     entry[2] == '/';
        if (!valid) {
            // A warning, not an error: --quiet keeps it off the terminal.
            if (warnedAbout != text && !QuietOutput()) {
                std::fprintf(stderr, "LOADER_DRIVES: ignoring \"%s\" (expected LETTER=/host/dir)\n",
                             entry.c_str());
            }
            continue;
        }
        map.roots[letter - 'A'] = WithoutTrailingSlashes(entry.substr(2));
    }
    warnedAbout = text;
    return map;
}

// The map for the settings as they are now. Every path lookup asks for it,
// so it is parsed again only when LOADER_DRIVES (or, without it, TMPDIR)
// has changed; each new map gets a new generation number.
struct CurrentMap {
    bool haveSetting = false;
    std::string setting;  // LOADER_DRIVES, else TMPDIR
    bool parsed = false;
    DriveMap map;
    bool privateTempSettled = false;  // T: looked for (map.privateTempIn)
    unsigned generation = 0;
};

CurrentMap& Current() {
    static CurrentMap current;
    const char* drives = std::getenv("LOADER_DRIVES");
    const char* tmp = drives != nullptr ? nullptr : std::getenv("TMPDIR");
    const char* setting = drives != nullptr ? drives : (tmp != nullptr ? tmp : "");
    bool haveSetting = drives != nullptr;
    if (!current.parsed || current.haveSetting != haveSetting || current.setting != setting) {
        current.map = ParseDriveMap(drives);
        current.privateTempSettled = false;
        current.haveSetting = haveSetting;
        current.setting = setting;
        current.parsed = true;
        ++current.generation;
    }
    return current;
}

const DriveMap& CurrentDriveMap() { return Current().map; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitComponents(const std::string& rest) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : rest) {
        if (IsSeparator(c)) {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// The host path below a drive's root directory (both with links
// resolved): false when the root does not hold it.
bool RestBelowRoot(const std::string& host, const std::string& mappedRoot, std::string* rest) {
    char rootBuffer[PATH_MAX];
    std::string root =
        realpath(mappedRoot.c_str(), rootBuffer) ? std::string(rootBuffer) : mappedRoot;
    root = WithoutTrailingSlashes(root);
    if (root == "/") {
        *rest = host.substr(1);
    } else if (host == root) {
        rest->clear();
    } else if (host.compare(0, root.size(), root) == 0 && host[root.size()] == '/') {
        *rest = host.substr(root.size() + 1);
    } else {
        return false;
    }
    return true;
}

// The DOS form of rest (a host path below the root of drive), or errno:
// EINVAL for a backslash in a name, ENAMETOOLONG past 260 characters.
int DosFormBelow(int drive, const std::string& rest, std::string* dosPath) {
    // A host name holding a backslash has no DOS form.
    if (rest.find('\\') != std::string::npos) return EINVAL;
    std::string dos(1, static_cast<char>('A' + drive - 1));
    dos += ":\\";
    for (char c : WithoutTrailingSlashes(rest)) dos += (c == '/') ? '\\' : c;
    if (dos.size() > 3 && dos.back() == '\\') dos.pop_back();
    if (dos.size() > kMaxDosPath) return ENAMETOOLONG;
    *dosPath = dos;
    return 0;
}

std::string RealPathOf(const std::string& hostPath) {
    char resolved[PATH_MAX];
    return realpath(hostPath.c_str(), resolved) ? std::string(resolved) : hostPath;
}

// The current directory of a drive in DOS form: the host's working
// directory when that drive's root holds it (whichever other drive holds
// it too), otherwise the drive's root. 0, or ENAMETOOLONG when the working
// directory is on the drive but has no DOS form that fits.
int CurrentDirectoryOf(int drive, std::string* dos) {
    std::string root = DriveRoot(drive);
    char cwd[PATH_MAX];
    std::string rest;
    if (!root.empty() && getcwd(cwd, sizeof cwd) != nullptr &&
        RestBelowRoot(RealPathOf(cwd), root, &rest)) {
        int error = DosFormBelow(drive, rest, dos);
        if (error != EINVAL) return error;  // a name with a backslash: use the root
    }
    *dos = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
    return 0;
}

}  // namespace

int CopyPathOut(const std::string& dosPath, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    if (dosPath.size() >= static_cast<size_t>(capacity)) {
        buffer[0] = '\0';
        errno = ENAMETOOLONG;
        return 0;
    }
    std::memcpy(buffer, dosPath.c_str(), dosPath.size() + 1);
    return static_cast<int>(dosPath.size());
}

std::string DriveRoot(int drive) {
    if (drive < 1 || drive > 26) return std::string();
    CurrentMap& current = Current();
    // The private temporary directory is looked for (and made) once per
    // map, when T: is first used, so that a program that never uses T:
    // (instset) makes nothing there.
    if (drive == kTempDriveLetter - 'A' + 1 && !current.map.privateTempIn.empty() &&
        !current.privateTempSettled) {
        current.privateTempSettled = true;
        current.map.roots[drive - 1] = PrivateTempDirectory(current.map.privateTempIn);
        ++current.generation;
    }
    return current.map.roots[drive - 1];
}

unsigned DriveMapGeneration() { return Current().generation; }

namespace {

// The drive (1 = A) and components of a DOS path's normalised form, with
// the reason of a failure: ENOENT when the text has no such form,
// ENAMETOOLONG when the form (the current directory added for a relative
// path) does not fit 260 characters.
int NormaliseParts(const char* dosPath, int* driveOut, std::vector<std::string>* parts) {
    if (dosPath == nullptr || dosPath[0] == '\0') return ENOENT;
    int drive = kCurrentDrive;
    const char* rest = dosPath;
    if (dosPath[0] != '\0' && dosPath[1] == ':') {
        char letter = AsciiUpper(dosPath[0]);
        if (letter < 'A' || letter > 'Z') return ENOENT;
        drive = letter - 'A' + 1;
        rest = dosPath + 2;
    }
    parts->clear();
    if (!IsSeparator(rest[0])) {
        std::string base;
        int error = CurrentDirectoryOf(drive, &base);
        if (error != 0) return error;
        *parts = SplitComponents(base.substr(2));
    }
    // Component by component, without copying the text first.
    size_t length = 2;  // "X:", then a separator and a name per component
    const char* p = rest;
    while (*p != '\0') {
        while (IsSeparator(*p)) ++p;
        const char* start = p;
        while (*p != '\0' && !IsSeparator(*p)) ++p;
        size_t size = static_cast<size_t>(p - start);
        if (size == 0 || (size == 1 && start[0] == '.')) continue;
        if (size == 2 && start[0] == '.' && start[1] == '.') {
            if (!parts->empty()) parts->pop_back();
            continue;
        }
        parts->emplace_back(start, size);
    }
    for (const std::string& part : *parts) length += 1 + part.size();
    if (parts->empty()) length = 3;  // "X:\"
    if (length > kMaxDosPath) return ENAMETOOLONG;
    *driveOut = drive;
    return 0;
}

// NormaliseDosPath with the reason of a failure.
int Normalise(const char* dosPath, std::string* normalised) {
    int drive = 0;
    std::vector<std::string> parts;
    int error = NormaliseParts(dosPath, &drive, &parts);
    if (error != 0) return error;
    std::string out(1, static_cast<char>('A' + drive - 1));
    out += ":\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '\\';
        out += parts[i];
    }
    *normalised = out;
    return 0;
}

}  // namespace

bool NormaliseDosPath(const char* dosPath, std::string* normalised) {
    int savedErrno = errno;
    bool ok = Normalise(dosPath, normalised) == 0;
    errno = savedErrno;
    return ok;
}

int ParseDosPath(const char* dosPath, std::string* root, std::vector<std::string>* parts) {
    // A wildcard counts in the text as given: "..", applied first, must
    // not remove it ("C:\\TMP\\*\\.." names no directory).
    if (dosPath != nullptr && std::strpbrk(dosPath, "?*") != nullptr) return EINVAL;
    int drive = 0;
    int error = NormaliseParts(dosPath, &drive, parts);
    if (error != 0) return error;
    *root = DriveRoot(drive);
    if (root->empty()) return ENOENT;
    for (const std::string& part : *parts)
        if (part.find_first_of("?*") != std::string::npos) return EINVAL;  // from the current directory
    return 0;
}

bool DosPathFor(const std::string& hostPath, std::string* dosPath) {
    int savedErrno = errno;
    std::string host = RealPathOf(hostPath);
    if (host.empty() || host[0] != '/') {
        errno = EINVAL;
        return false;
    }
    const DriveMap& map = CurrentDriveMap();
    int bestDrive = 0;
    size_t bestLength = 0;
    std::string bestRest;
    for (int i = 0; i < 26; ++i) {
        if (map.roots[i].empty()) continue;
        std::string rest;
        if (!RestBelowRoot(host, map.roots[i], &rest)) continue;
        size_t length = host.size() - rest.size();  // the root's part of the path
        if (bestDrive == 0 || length > bestLength) {
            bestDrive = i + 1;
            bestLength = length;
            bestRest = rest;
        }
    }
    if (bestDrive == 0) {
        errno = ENOENT;
        return false;
    }
    int error = DosFormBelow(bestDrive, bestRest, dosPath);
    if (error != 0) {
        errno = error;
        return false;
    }
    errno = savedErrno;
    return true;
}

}  // namespace posix
}  // namespace platform

namespace platform {

bool DosPathOfHostPath(const std::string& hostPath, std::string* dosPath) {
    return posix::DosPathFor(hostPath, dosPath);
}

bool HostPathOfDosPath(const char* dosPath, std::string* hostPath) {
    return posix::HostPathFor(dosPath, hostPath);
}

}  // namespace platform
