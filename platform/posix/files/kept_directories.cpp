// Kept directories with their descriptors and listings; the lookup of DOS
// paths through them.
#include "platform/posix/files/kept_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/files/dos_paths.h"

namespace platform {
namespace posix {

// The names of a listing that are equal without regard to ASCII case.
struct CaseVariants {
    std::string first;   // the first in byte order
    unsigned count = 0;  // how many there are
};

// Case-insensitive lookups need a directory's listing. Extracting thousands
// of files into one directory would read it once per file, so the listing
// is kept while the directory's inode, modification time and change time
// stay as they were, and the layer's own creations and removals are
// applied as they happen. The change time matters: a program that restores
// a directory's modification time (tar, cp -p, touch -r) cannot set it.
struct KeptDirectory {
    std::string host;    // its host path
    int fd = -1;         // O_PATH descriptor; -1 when none could be had (no descriptor left)
    bool exact = false;  // every component named as the host has it
    bool made = false;   // made by the layer: never resolved afresh
    int parentFd = -1;   // made: a descriptor of the directory it was made in (-1: none,
                         // then the absolute host path serves)
    std::string madeName;  // made: its exact host name there
    dev_t device = 0;    // the directory the descriptor holds
    ino_t inode = 0;
    struct stat checked = {};  // as its last check found it
    bool listed = false;
    struct stat listedAt = {};  // the state the listing is of
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, CaseVariants> byUpperName;
};

namespace {

// Enough for a few work and source directories and the directories on the
// way to them; more are forgotten all together.
const size_t kMaxKept = 64;
// The most directories kept as made, each with its descriptor: at most a
// quarter of what the process may open, and never more than 256.
size_t MaxMadeKept() {
    static const size_t most = [] {
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return size_t{256};
        return std::min<size_t>(256, static_cast<size_t>(limit.rlim_cur / 4));
    }();
    return most;
}

std::map<std::string, KeptDirectory>& Kept() {
    static std::map<std::string, KeptDirectory> kept;
    return kept;
}

// Counts the kept directories that were closed or replaced: a location
// remembered from before may name a descriptor that is gone, or reused.
unsigned gKeptGeneration = 0;

void CloseDescriptor(KeptDirectory* d) {
    if (d->fd >= 0) close(d->fd);
    d->fd = -1;
    if (d->parentFd >= 0) close(d->parentFd);
    d->parentFd = -1;
    ++gKeptGeneration;
}

// The last path LocateHostPath found in a kept directory named exactly, so
// that the call that follows a create (its time stamp) need not take the
// path apart again. Valid while no kept directory was closed or replaced
// and the drive map is the same.
struct LastLocated {
    std::string dosPath;
    KeptDirectory* kept = nullptr;
    std::string last;  // its last component as given
    unsigned keptGeneration = 0;
    unsigned mapGeneration = 0;
};
LastLocated gLastLocated;

// Directories the layer made stay: forgetting one would let a lookup
// resolve its path afresh, through whatever has been put there.
size_t MadeKeptCount() {
    size_t count = 0;
    for (const auto& entry : Kept())
        if (entry.second.made && entry.second.fd >= 0) ++count;
    return count;
}

void ForgetAllWhenFull() {
    auto& kept = Kept();
    if (kept.size() < kMaxKept) return;
    for (auto it = kept.begin(); it != kept.end();) {
        if (it->second.made) {
            ++it;
            continue;
        }
        CloseDescriptor(&it->second);
        it = kept.erase(it);
    }
}

// The key of the directory that a drive root and the first count
// components name. A zero byte cannot occur in either.
std::string KeyOf(const std::string& root, const std::vector<std::string>& parts, size_t count) {
    std::string key = root;
    for (size_t i = 0; i < count; ++i) {
        key += '\0';
        key += parts[i];
    }
    return key;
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

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && SameTime(a.st_mtim, b.st_mtim) &&
           SameTime(a.st_ctim, b.st_ctim);
}

// The descriptor and name for an *at call on name in d.
int DirectoryFd(const KeptDirectory& d) { return d.fd >= 0 ? d.fd : AT_FDCWD; }
std::string NameIn(const KeptDirectory& d, const std::string& name) {
    return d.fd >= 0 ? name : JoinHost(d.host, name);
}

// One stat of the host path: the same directory is still there. Its state
// tells whether the listing is current.
bool StillThere(KeptDirectory* d) {
    struct stat st;
    if (stat(d->host.c_str(), &st) != 0 || st.st_dev != d->device || st.st_ino != d->inode)
        return false;
    d->checked = st;
    return true;
}

// For a directory the layer made: the same directory is still at its path,
// itself and not through a link planted there.
bool StillMine(KeptDirectory* d) {
    struct stat st;
    if (lstat(d->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != d->device ||
        st.st_ino != d->inode)
        return false;
    d->checked = st;
    return true;
}

void AddName(KeptDirectory* d, const std::string& name) {
    if (!d->names.insert(name).second) return;
    CaseVariants& variants = d->byUpperName[AsciiUpperString(name)];
    if (variants.count == 0 || name < variants.first) variants.first = name;
    ++variants.count;
}

void RemoveName(KeptDirectory* d, const std::string& name) {
    if (d->names.erase(name) == 0) return;
    auto it = d->byUpperName.find(AsciiUpperString(name));
    if (it == d->byUpperName.end()) return;
    if (--it->second.count == 0) {
        d->byUpperName.erase(it);
        return;
    }
    if (it->second.first != name) return;
    // The next in byte order: one of the names left.
    std::string next;
    for (const std::string& other : d->names)
        if (AsciiUpperString(other) == it->first && (next.empty() || other < next)) next = other;
    it->second.first = next;
}

void DropListing(KeptDirectory* d) {
    d->listed = false;
    d->names.clear();
    d->byUpperName.clear();
}

// Reads d's listing. It is stamped with the state the check found before
// the reading, so a change made during it shows at the next check.
bool ReadListing(KeptDirectory* d) {
    int fd = d->fd >= 0 ? openat(d->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                        : open(d->host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    DropListing(d);
    while (struct dirent* e = readdir(dir)) AddName(d, e->d_name);
    closedir(dir);
    d->listed = true;
    d->listedAt = d->checked;
    return true;
}

// True when a component holds a lower-case ASCII letter. The core
// upper-cases what the user gives it (TEMP, the prompt's field), so a name
// without one may have lost its case on the way; a name with one came as
// it was written (from the host itself, as the program's own path).
bool KeepsItsCase(const std::string& name) {
    for (char c : name)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

// The entry of d that the component name matches, compared without regard
// to ASCII case: the one entry that does; name itself when none does (a
// file to be created). When two or more do, the name is ambiguous (false):
// a DOS name names one file, so it names none of them, unless it keeps its
// case and one of them is exactly it. With ForCreate a current listing
// answers alone and any match is the answer: the create that follows is
// exclusive, so it fails (EEXIST) on a name that is taken in any case, and
// an exact name the listing missed is refused anyway.
//
// A name that keeps its case and exists is the host's answer without the
// listing. So is any name in a directory whose listing cannot be read
// (search permission only): the variants cannot be known there.
bool Match(KeptDirectory* d, const std::string& name, Lookup lookup, std::string* entry) {
    *entry = name;
    bool asWritten = KeepsItsCase(name);
    if (lookup == Lookup::ExactFirst && asWritten) {
        struct stat st;
        if (fstatat(DirectoryFd(*d), NameIn(*d, name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
    }
    bool current = d->listed && SameState(d->listedAt, d->checked);
    if (!current && !ReadListing(d)) return true;
    if (asWritten && d->names.count(name) != 0) return true;
    auto it = d->byUpperName.find(AsciiUpperString(name));
    if (it == d->byUpperName.end()) return true;
    if (it->second.count > 1 && lookup == Lookup::ExactFirst) return false;
    *entry = it->second.first;
    return true;
}

// The kept directory that root and the first count components name,
// checked; resolved afresh (from its parent, itself checked) when it was
// not kept, is no longer there, or was not named exactly (then a new entry
// of its parent could match its component better, or make it ambiguous).
// Null with errno as the host gives it when the directory cannot be
// reached; ENOENT, and *ambiguous set, when a component on the way names
// two or more host directories (Match).
KeptDirectory* Keep(const std::string& root, const std::vector<std::string>& parts, size_t count,
                    bool* ambiguous) {
    auto& kept = Kept();
    std::string key = KeyOf(root, parts, count);
    auto it = kept.find(key);
    // A directory the layer made is that directory or none: when another
    // one (or a link) has taken its place, nothing below its path is
    // looked up, so nothing is created in, or removed from, someone
    // else's directory.
    if (it != kept.end() && it->second.made) {
        if (StillMine(&it->second)) return &it->second;
        errno = ENOENT;
        return nullptr;
    }
    if (it != kept.end() && it->second.exact && StillThere(&it->second)) return &it->second;

    std::string host = root;
    bool exact = true;
    int parentFd = AT_FDCWD;
    std::string openName = root;
    if (count > 0) {
        KeptDirectory* parent = Keep(root, parts, count - 1, ambiguous);
        if (parent == nullptr) return nullptr;
        std::string name;
        if (!Match(parent, parts[count - 1], Lookup::ExactFirst, &name)) {
            if (it != kept.end()) {
                CloseDescriptor(&it->second);
                kept.erase(it);
            }
            *ambiguous = true;
            errno = ENOENT;
            return nullptr;
        }
        host = JoinHost(parent->host, name);
        exact = parent->exact && name == parts[count - 1];
        parentFd = DirectoryFd(*parent);
        openName = NameIn(*parent, name);
    }
    // The same directory at the same place keeps its listing.
    if (it != kept.end() && it->second.host == host && StillThere(&it->second)) {
        it->second.exact = exact;
        return &it->second;
    }
    int fd = openat(parentFd, openName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    int result = fd >= 0 ? fstat(fd, &st) : -1;
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // No descriptor left: the directory is kept by its path alone.
        result = stat(host.c_str(), &st);
        if (result == 0 && !S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            result = -1;
        }
    }
    if (result != 0) {
        int error = errno;
        if (fd >= 0) close(fd);
        if (it != kept.end()) {
            CloseDescriptor(&it->second);
            kept.erase(it);
        }
        errno = error;
        return nullptr;
    }
    KeptDirectory& d = kept[key];
    CloseDescriptor(&d);
    d = KeptDirectory();
    d.host = host;
    d.fd = fd;
    d.exact = exact;
    d.device = st.st_dev;
    d.inode = st.st_ino;
    d.checked = st;
    return &d;
}

}  // namespace

bool LocateHostPath(const char* dosPath, Lookup lookup, HostLocation* where) {
    int savedErrno = errno;
    where->ambiguous = false;
    std::string root;
    std::vector<std::string> parts;
    int error = ParseDosPath(dosPath, &root, &parts);
    if (error != 0) {
        errno = error;
        return false;
    }
    ForgetAllWhenFull();
    if (parts.empty()) {  // the drive's root itself
        where->directory = AT_FDCWD;
        where->name = root;
        where->path = root;
        where->kept = nullptr;
        errno = savedErrno;
        return true;
    }
    bool ambiguous = false;
    KeptDirectory* d = Keep(root, parts, parts.size() - 1, &ambiguous);
    if (d == nullptr) return false;
    std::string name;
    if (!Match(d, parts.back(), lookup, &name)) {
        where->ambiguous = true;
        errno = ENOENT;
        return false;
    }
    where->directory = DirectoryFd(*d);
    where->name = NameIn(*d, name);
    where->path = JoinHost(d->host, name);
    where->kept = d;
    where->before = d->checked;
    // Only a path with its drive and from the root means the same the next
    // time; one relative to a current directory may not. Only a name that
    // is its own host name is kept for the stamp.
    if (d->exact && name == parts.back() && dosPath[1] == ':' && (dosPath[2] == '\\' || dosPath[2] == '/')) {
        gLastLocated.dosPath = dosPath;
        gLastLocated.kept = d;
        gLastLocated.last = parts.back();
        gLastLocated.keptGeneration = gKeptGeneration;
        gLastLocated.mapGeneration = DriveMapGeneration();
    }
    errno = savedErrno;
    return true;
}

// The state is noted just before the create (the check) and just after it,
// on the same descriptor: a name that another program adds in between,
// within that one system call, is missed by the listing. That window stays
// open: no host call tells a change of our own from two changes, and
// closing it would mean reading the directory again after every create,
// which makes extracting thousands of files quadratic. It is harmless for
// exact names (the create is exclusive, other lookups ask the host for the
// exact name first), nothing is ever overwritten, and the layer creates
// only in directories that are being extracted into: the loader's own
// private work directory, or the directory given to instset extract.
namespace {

void NoteChange(const HostLocation& where, bool created) {
    KeptDirectory* d = where.kept;
    if (d == nullptr) return;
    int savedErrno = errno;
    struct stat after;
    bool known = (d->fd >= 0 ? fstat(d->fd, &after) : stat(d->host.c_str(), &after)) == 0;
    errno = savedErrno;
    if (!known || !d->listed || !SameState(d->listedAt, where.before)) {
        DropListing(d);  // changed by someone else: read it again when needed
        return;
    }
    std::string name = where.path.substr(where.path.rfind('/') + 1);
    if (created)
        AddName(d, name);
    else
        RemoveName(d, name);
    d->listedAt = after;
    d->checked = after;
}

}  // namespace

void NoteCreated(const HostLocation& where) { NoteChange(where, true); }

// The same for the layer's removals: the clean-up removes every file by its
// name, which is looked up in the listing when it has no lower-case letter.
void NoteRemoved(const HostLocation& where) { NoteChange(where, false); }

bool InMadeDirectory(const HostLocation& where) { return where.kept != nullptr && where.kept->made; }

void NoteMadeDirectory(const char* dosPath, const HostLocation& where) {
    int savedErrno = errno;
    std::string root;
    std::vector<std::string> parts;
    if (ParseDosPath(dosPath, &root, &parts) != 0 || parts.empty()) {
        errno = savedErrno;
        return;
    }
    ForgetDirectory(where);  // an earlier directory of that path
    // Each directory kept as made holds a descriptor for the whole run. A
    // set with thousands of folders would use up the process's share of
    // them, and the files could no longer be opened: past MaxMadeKept() the
    // folders are looked up by their paths, as when no descriptor is left.
    // They lie inside the private work directory, where no other user can
    // put anything in their place.
    if (MadeKeptCount() >= MaxMadeKept()) {
        errno = savedErrno;
        return;
    }
    int fd = openat(where.directory, where.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        errno = savedErrno;
        return;  // looked up by its path as any other directory
    }
    std::string name = where.path.substr(where.path.rfind('/') + 1);
    KeptDirectory& d = Kept()[KeyOf(root, parts, parts.size())];
    CloseDescriptor(&d);
    d = KeptDirectory();
    d.host = where.path;
    d.fd = fd;
    d.exact = (where.kept == nullptr || where.kept->exact) && name == parts.back();
    d.made = true;
    // Removed by this name in this parent: a case twin made beside it
    // later cannot make it ambiguous.
    // A folder made inside a directory made before (a folder of the set in
    // the private work directory) needs no parent's descriptor of its own:
    // nobody else can make a case twin beside it there.
    const bool inMadeDirectory = InMadeDirectory(where);
    d.parentFd = where.directory >= 0 && !inMadeDirectory ? fcntl(where.directory, F_DUPFD_CLOEXEC, 0) : -1;
    d.madeName = d.parentFd >= 0 ? where.name : where.path;
    d.device = st.st_dev;
    d.inode = st.st_ino;
    d.checked = st;
    errno = savedErrno;
}

// True when a directory the layer made, among the first `upTo` components,
// is no longer at its path.
bool CrossesExchangedDirectory(const std::string& root, const std::vector<std::string>& parts, size_t upTo) {
    for (size_t count = 1; count <= upTo && count <= parts.size(); ++count) {
        auto it = Kept().find(KeyOf(root, parts, count));
        if (it != Kept().end() && it->second.made && !StillMine(&it->second)) return true;
    }
    return false;
}

bool MadeDirectoryLocation(const char* dosPath, int* parent, std::string* name) {
    int savedErrno = errno;
    std::string root;
    std::vector<std::string> parts;
    bool found = false;
    if (ParseDosPath(dosPath, &root, &parts) == 0 && !parts.empty()) {
        auto it = Kept().find(KeyOf(root, parts, parts.size()));
        if (it != Kept().end() && it->second.made && StillMine(&it->second)) {
            *parent = it->second.parentFd >= 0 ? it->second.parentFd : AT_FDCWD;
            *name = it->second.madeName;
            found = true;
        }
    }
    errno = savedErrno;
    return found;
}

void ForgetMadeDirectory(const char* dosPath) {
    int savedErrno = errno;
    std::string root;
    std::vector<std::string> parts;
    if (ParseDosPath(dosPath, &root, &parts) == 0 && !parts.empty()) {
        auto it = Kept().find(KeyOf(root, parts, parts.size()));
        if (it != Kept().end() && it->second.made) {
            HostLocation where;
            where.path = it->second.host;
            ForgetDirectory(where);
        }
    }
    errno = savedErrno;
}

bool IsExchangedMadeDirectory(const char* dosPath) {
    int savedErrno = errno;
    std::string root;
    std::vector<std::string> parts;
    bool exchanged = ParseDosPath(dosPath, &root, &parts) == 0 &&
                     CrossesExchangedDirectory(root, parts, parts.size());
    errno = savedErrno;
    return exchanged;
}

void ForgetDirectory(const HostLocation& where) {
    auto& kept = Kept();
    std::string below = JoinHost(where.path, "");
    for (auto it = kept.begin(); it != kept.end();) {
        const std::string& host = it->second.host;
        if (host == where.path || host.compare(0, below.size(), below) == 0) {
            CloseDescriptor(&it->second);
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
}

bool KeptExactLocation(const char* dosPath, int* directory, std::string* name) {
    const LastLocated& last = gLastLocated;
    if (last.kept != nullptr && last.keptGeneration == gKeptGeneration && last.kept->exact &&
        last.dosPath == dosPath && last.mapGeneration == DriveMapGeneration()) {
        *directory = DirectoryFd(*last.kept);
        *name = NameIn(*last.kept, last.last);
        return true;
    }
    int savedErrno = errno;
    std::string root;
    std::vector<std::string> parts;
    bool found = false;
    if (ParseDosPath(dosPath, &root, &parts) == 0 && !parts.empty()) {
        auto it = Kept().find(KeyOf(root, parts, parts.size() - 1));
        // A name without lower-case letters names the entry only when the
        // listing of that same directory shows no case variant of it.
        std::string entry;
        if (it != Kept().end() && it->second.exact &&
            (KeepsItsCase(parts.back()) ||
             (Match(&it->second, parts.back(), Lookup::ExactFirst, &entry) && entry == parts.back()))) {
            // Relative to its descriptor: the directory it was checked as,
            // never a link planted at its path since.
            *directory = DirectoryFd(it->second);
            *name = NameIn(it->second, parts.back());
            found = true;
        }
    }
    errno = savedErrno;
    return found;
}

bool HostPathFor(const char* dosPath, std::string* hostPath) {
    // The probes below fail as a matter of course; a successful translation
    // leaves errno as the caller had it, as a DOS call would.
    int savedErrno = errno;
    std::string root;
    std::vector<std::string> parts;
    int error = ParseDosPath(dosPath, &root, &parts);
    if (error != 0) {
        errno = error;
        return false;
    }
    ForgetAllWhenFull();
    // Below a directory the layer made and someone else exchanged, no path
    // is given: it would lead into whatever is there now.
    if (CrossesExchangedDirectory(root, parts, parts.size() - 1)) {
        errno = ENOENT;
        return false;
    }
    // The deepest directory on the way that exists; the component after it
    // is matched there, the rest keep the case they were given. A component
    // that is ambiguous gives no host path at all: taking it as a name that
    // does not exist would lead to whichever variant has exactly its case.
    size_t depth = parts.empty() ? 0 : parts.size() - 1;
    bool ambiguous = false;
    KeptDirectory* d = Keep(root, parts, depth, &ambiguous);
    if (d == nullptr && !ambiguous) {
        d = Keep(root, parts, 0, &ambiguous);
        for (depth = 0; d != nullptr && depth + 1 < parts.size(); ++depth) {
            KeptDirectory* next = Keep(root, parts, depth + 1, &ambiguous);
            if (next == nullptr) break;
            d = next;
        }
    }
    std::string host = d != nullptr ? d->host : root;
    for (size_t i = depth; i < parts.size() && !ambiguous; ++i) {
        std::string name = parts[i];
        if (i == depth && d != nullptr && !Match(d, parts[i], Lookup::ExactFirst, &name)) ambiguous = true;
        host = JoinHost(host, name);
    }
    if (ambiguous) {
        errno = ENOENT;
        return false;
    }
    *hostPath = host;
    errno = savedErrno;
    return true;
}

}  // namespace posix
}  // namespace platform
