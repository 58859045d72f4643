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
//
// A DOS name names one file. Each component is compared with the names of
// its host directory without regard to ASCII case: one match is the file;
// none, a new name that keeps the case it was given. Two or more make the
// component ambiguous, and it names none of them, unless it holds a
// lower-case ASCII letter and one of them is exactly it. (The core
// upper-cases TEMP and what the user types into the prompt, so a component
// without lower-case letters may have lost its case; one with a lower-case
// letter came as it was written, as a path the host itself gave does.) A
// lookup through or of an ambiguous component fails with ENOENT; a create
// of a name that any host name matches fails with EEXIST. The answer is
// decided when a directory is resolved: a directory kept under its exact
// name stays the one it was while it is there, and one matched in another
// case is resolved afresh at each use, so a variant made later makes it
// ambiguous from then on.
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
    bool ambiguous = false;    // after a failed lookup: the last component named
                               // two or more host names (the name is taken)
};

// How the last component is matched.
enum class Lookup {
    ExactFirst,  // the host is asked for the exact name, then the listing
    ForCreate,   // a fresh listing answers alone; the create is exclusive
};

// Locates a DOS path. Returns false with errno as the host would give it
// for the operation (ENOENT, ENOTDIR, EACCES for the directories on the
// way; EINVAL, ENAMETOOLONG as ParseDosPath), or ENOENT for an ambiguous
// component (where->ambiguous set when it is the last one). A successful
// lookup leaves errno as it was.
bool LocateHostPath(const char* dosPath, Lookup lookup, HostLocation* where);

// After the layer created where.name in where's directory: the listing
// learns the name when nobody else changed the directory meanwhile.
void NoteCreated(const HostLocation& where);

// After the layer removed where.name from where's directory: the listing
// forgets it when nobody else changed the directory meanwhile.
void NoteRemoved(const HostLocation& where);

// After the layer removed the directory at where: it and every kept
// directory below it are forgotten.
void ForgetDirectory(const HostLocation& where);

// The location of a DOS path whose directory is kept and was named exactly
// (every component as the host has it), without any check: the kept
// directory's descriptor (or AT_FDCWD) and the name for an *at call. It
// stays right as long as the name exists there, so a call that fails on it
// can fall back to LocateHostPath. Given for the path located last, when
// its name was its own host name, and for a last component with a
// lower-case letter; false otherwise.
bool KeptExactLocation(const char* dosPath, int* directory, std::string* name);

// After the layer made the directory at where (the DOS path dosPath): it
// is kept as that directory for good. Should another directory or a link
// take its place, every lookup below its path fails (ENOENT) rather than
// resolve it afresh, until the layer removes it or makes it again.
void NoteMadeDirectory(const char* dosPath, const HostLocation& where);

// True when where lies in a directory the layer made (a folder of the set
// inside the work directory).
bool InMadeDirectory(const HostLocation& where);

// For a directory the layer made at dosPath and still there: the
// descriptor of the directory it was made in (or AT_FDCWD) and its exact
// host name there (absolute with AT_FDCWD), for its removal by the name it
// was made with. False for any other path.
bool MadeDirectoryLocation(const char* dosPath, int* parent, std::string* name);

// After the layer removed the directory it made at dosPath: it and every
// kept directory below it are forgotten.
void ForgetMadeDirectory(const char* dosPath);

// True when dosPath is, or lies below, a directory the layer made that is
// no longer at its path.
bool IsExchangedMadeDirectory(const char* dosPath);

}  // namespace posix
}  // namespace platform
