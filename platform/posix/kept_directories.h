// Kept directories: each directory a DOS path passes through is resolved to
// a host directory once and kept, with a descriptor and, once a
// case-insensitive lookup needed it, its listing. The file operations work
// relative to the kept descriptor (openat, fstatat, utimensat), so a path
// is not resolved from the root again for every call.
//
// A kept directory is checked with one stat of its host path before each
// use: another directory there (renamed, replaced, a link planted) or none
// at all makes the layer resolve it afresh, and a directory whose contents
// changed gets its listing read again when a lookup needs it.
#pragma once

#include <string>

#include <sys/stat.h>

namespace platform {
namespace posix {

struct KeptDirectory;

// Where a DOS path lies on the host: a name in a directory.
struct HostLocation {
    int directory = -1;        // descriptor of the kept directory, or AT_FDCWD
    std::string name;          // the entry's host name there (absolute with AT_FDCWD)
    std::string path;          // the whole host path
    KeptDirectory* kept = nullptr;
    struct stat before = {};   // the directory as checked, for NoteCreated
};

// How the last component is matched.
enum class Lookup {
    ExactFirst,  // the host is asked for the exact name, then the listing
    ForCreate,   // a fresh listing answers alone; the create is exclusive
};

// Locates a DOS path. Returns false with errno as the host would give it
// for the operation (ENOENT, ENOTDIR, EACCES for the directories on the
// way; EINVAL, ENAMETOOLONG as ParseDosPath). A successful lookup leaves
// errno as it was.
bool LocateHostPath(const char* dosPath, Lookup lookup, HostLocation* where);

// After the layer created where.name in where's directory: the listing
// learns the name when nobody else changed the directory meanwhile.
void NoteCreated(const HostLocation& where);

// After the layer removed the directory at where: it and every kept
// directory below it are forgotten.
void ForgetDirectory(const HostLocation& where);

// The host path of a DOS path whose directory is kept and was named
// exactly (every component as the host has it), without any check: such a
// path stays right as long as it exists, so a call that fails on it can
// fall back to LocateHostPath. False when there is none.
bool KeptExactPath(const char* dosPath, std::string* hostPath);

}  // namespace posix
}  // namespace platform
