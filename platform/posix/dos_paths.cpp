// Drive map and the translation between DOS paths and host paths.
#include "platform/posix/dos_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace posix {
namespace {

const size_t kMaxDosPath = 260;

struct DriveMap {
    std::string roots[26];  // host directory per letter, empty when unmapped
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

// Parses LOADER_DRIVES. A malformed entry is reported once and skipped, so
// a typo never silently maps a drive somewhere unexpected.
DriveMap CurrentDriveMap() {
    DriveMap map;
    const char* setting = std::getenv("LOADER_DRIVES");
    if (setting == nullptr) {
        map.roots['C' - 'A'] = "/";
        map.roots['T' - 'A'] = HostTempDirectory();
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
            if (warnedAbout != text) {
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

std::string JoinHost(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string AsciiUpperString(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

// Case-insensitive lookups need a directory's listing. Extracting thousands
// of files into one directory would read it once per file, so the listing
// is kept per directory while the directory's inode and modification time
// stay as they were, and the layer's own creations are added as they happen.
struct Listing {
    dev_t device;
    ino_t inode;
    struct timespec modified;
    std::map<std::string, std::string> byUpperName;  // the first in byte order
};

const size_t kMaxListings = 64;

std::map<std::string, Listing>& Listings() {
    static std::map<std::string, Listing> listings;
    return listings;
}

bool SameStamp(const Listing& l, const struct stat& st) {
    return l.device == st.st_dev && l.inode == st.st_ino && l.modified.tv_sec == st.st_mtim.tv_sec &&
           l.modified.tv_nsec == st.st_mtim.tv_nsec;
}

void Stamp(Listing* l, const struct stat& st) {
    l->device = st.st_dev;
    l->inode = st.st_ino;
    l->modified = st.st_mtim;
}

void AddName(Listing* l, const std::string& name) {
    auto inserted = l->byUpperName.emplace(AsciiUpperString(name), name);
    if (!inserted.second && name < inserted.first->second) inserted.first->second = name;
}

// The listing of dir, read afresh when the directory has changed.
const Listing* ListingOf(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return nullptr;
    auto& listings = Listings();
    auto it = listings.find(dir);
    if (it != listings.end() && SameStamp(it->second, st)) return &it->second;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return nullptr;
    if (listings.size() >= kMaxListings) listings.clear();
    Listing& l = listings[dir];
    l.byUpperName.clear();
    Stamp(&l, st);
    while (struct dirent* e = readdir(d)) AddName(&l, e->d_name);
    closedir(d);
    return &l;
}

// The component of dir that matches name: exactly if it exists, else the
// first (in byte order, so the answer does not depend on the directory's
// order) that equals it without regard to ASCII case, else name itself.
std::string MatchComponent(const std::string& dir, const std::string& name) {
    struct stat st;
    if (lstat(JoinHost(dir, name).c_str(), &st) == 0) return name;
    const Listing* listing = ListingOf(dir);
    if (listing == nullptr) return name;
    auto it = listing->byUpperName.find(AsciiUpperString(name));
    return it == listing->byUpperName.end() ? name : it->second;
}

// The current directory of a drive in DOS form: the host's working
// directory when that drive holds it, otherwise the drive's root.
std::string CurrentDirectoryOf(int drive) {
    char cwd[PATH_MAX];
    std::string dos;
    if (getcwd(cwd, sizeof cwd) != nullptr && DosPathFor(cwd, &dos) &&
        AsciiUpper(dos[0]) - 'A' + 1 == drive)
        return dos;
    std::string root(1, static_cast<char>('A' + drive - 1));
    return root + ":\\";
}

}  // namespace

namespace {

std::string ParentOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

DirectoryStamp StampOf(const struct stat& st) {
    DirectoryStamp stamp;
    stamp.valid = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

bool SameStamp(const Listing& l, const DirectoryStamp& stamp) {
    return stamp.valid && l.device == stamp.device && l.inode == stamp.inode &&
           l.modified.tv_sec == stamp.seconds && l.modified.tv_nsec == stamp.nanoseconds;
}

}  // namespace

DirectoryStamp StampBeforeCreating(const std::string& hostPath) {
    // Only a directory with a listing kept needs its state noted.
    std::string dir = ParentOf(hostPath);
    if (Listings().count(dir) == 0) return DirectoryStamp();
    int savedErrno = errno;
    struct stat st;
    DirectoryStamp stamp;
    if (stat(dir.c_str(), &st) == 0) stamp = StampOf(st);
    errno = savedErrno;
    return stamp;
}

void NoteCreated(const std::string& hostPath, const DirectoryStamp& before) {
    std::string dir = ParentOf(hostPath);
    auto it = Listings().find(dir);
    if (it == Listings().end()) return;
    int savedErrno = errno;
    struct stat st;
    bool current = SameStamp(it->second, before) && stat(dir.c_str(), &st) == 0;
    errno = savedErrno;
    if (!current) {
        Listings().erase(it);  // changed by someone else: read it again when needed
        return;
    }
    AddName(&it->second, hostPath.substr(hostPath.rfind('/') + 1));
    Stamp(&it->second, st);
}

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
    return CurrentDriveMap().roots[drive - 1];
}

bool NormaliseDosPath(const char* dosPath, std::string* normalised) {
    if (dosPath == nullptr || dosPath[0] == '\0') return false;
    int savedErrno = errno;
    int drive = kCurrentDrive;
    const char* rest = dosPath;
    if (dosPath[0] != '\0' && dosPath[1] == ':') {
        char letter = AsciiUpper(dosPath[0]);
        if (letter < 'A' || letter > 'Z') return false;
        drive = letter - 'A' + 1;
        rest = dosPath + 2;
    }
    std::vector<std::string> parts;
    if (!IsSeparator(rest[0])) {
        std::string base = CurrentDirectoryOf(drive);
        parts = SplitComponents(base.substr(2));
    }
    for (const std::string& part : SplitComponents(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out(1, static_cast<char>('A' + drive - 1));
    out += ":\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '\\';
        out += parts[i];
    }
    if (out.size() > kMaxDosPath) return false;
    *normalised = out;
    errno = savedErrno;
    return true;
}

bool HostPathFor(const char* dosPath, std::string* hostPath) {
    // The probes below fail as a matter of course; a successful translation
    // leaves errno as the caller had it, as a DOS call would.
    int savedErrno = errno;
    std::string dos;
    if (!NormaliseDosPath(dosPath, &dos)) {
        errno = (dosPath != nullptr && std::strlen(dosPath) > kMaxDosPath) ? ENAMETOOLONG : ENOENT;
        return false;
    }
    std::string root = DriveRoot(AsciiUpper(dos[0]) - 'A' + 1);
    if (root.empty()) {
        errno = ENOENT;
        return false;
    }
    std::string host = root;
    for (const std::string& part : SplitComponents(dos.substr(2))) {
        if (part.find_first_of("?*") != std::string::npos) {
            errno = EINVAL;
            return false;
        }
        host = JoinHost(host, MatchComponent(host, part));
    }
    *hostPath = host;
    errno = savedErrno;
    return true;
}

bool DosPathFor(const std::string& hostPath, std::string* dosPath) {
    int savedErrno = errno;
    char resolved[PATH_MAX];
    std::string host = realpath(hostPath.c_str(), resolved) ? std::string(resolved) : hostPath;
    if (host.empty() || host[0] != '/') {
        errno = EINVAL;
        return false;
    }
    DriveMap map = CurrentDriveMap();
    int bestDrive = 0;
    size_t bestLength = 0;
    std::string bestRest;
    for (int i = 0; i < 26; ++i) {
        if (map.roots[i].empty()) continue;
        char rootBuffer[PATH_MAX];
        std::string root = realpath(map.roots[i].c_str(), rootBuffer) ? std::string(rootBuffer)
                                                                      : map.roots[i];
        root = WithoutTrailingSlashes(root);
        std::string rest;
        if (root == "/") {
            rest = host.substr(1);
        } else if (host == root) {
            rest.clear();
        } else if (host.compare(0, root.size(), root) == 0 && host[root.size()] == '/') {
            rest = host.substr(root.size() + 1);
        } else {
            continue;
        }
        if (bestDrive == 0 || root.size() > bestLength) {
            bestDrive = i + 1;
            bestLength = root.size();
            bestRest = rest;
        }
    }
    if (bestDrive == 0) {
        errno = ENOENT;
        return false;
    }
    // A host name holding a backslash has no DOS form.
    if (bestRest.find('\\') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    std::string dos(1, static_cast<char>('A' + bestDrive - 1));
    dos += ":\\";
    for (char c : WithoutTrailingSlashes(bestRest)) dos += (c == '/') ? '\\' : c;
    if (!dos.empty() && dos.size() > 3 && dos.back() == '\\') dos.pop_back();
    if (dos.size() > kMaxDosPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    *dosPath = dos;
    errno = savedErrno;
    return true;
}

}  // namespace posix
}  // namespace platform
