// The DOS view of the host: drive letters mapped to host directories, so
// the core keeps its paths exactly as on Windows (C:\TEMP\QBINST0\SETUP.EXE)
// while the files live in ordinary host directories.
//
// The map comes from LOADER_DRIVES ("C=/;T=/tmp": a letter, '=', an absolute
// host directory, entries separated by ';'). Without the setting C: is the
// host root and T: the host temporary directory (TMPDIR, else /tmp).
#pragma once

#include <ctime>
#include <string>

namespace platform {
namespace posix {

// The host directory of a drive (1 = A); empty when the drive is not mapped.
std::string DriveRoot(int drive);

// The letter of the temporary drive.
const char kTempDriveLetter = 'T';
// The drive a path without a letter is on.
const int kCurrentDrive = 3;  // C:

// Turns a DOS path (drive optional, '\' or '/' separators, relative to the
// current directory) into its normalised absolute form "X:\A\B": "." and
// empty components dropped, ".." applied without ever climbing above the
// root. Returns false for a path that has no such form (an empty string, a
// letter that is not A to Z) or does not fit 260 characters.
bool NormaliseDosPath(const char* dosPath, std::string* normalised);

// Maps a DOS path to the host path that names the same file. Each component
// is matched exactly first, then without regard to ASCII case; a component
// that matches nothing keeps the case it was given (a file to be created).
// Returns false with errno set (ENOENT for an unmapped drive, EINVAL for a
// wildcard, ENAMETOOLONG) when there is no such host path.
bool HostPathFor(const char* dosPath, std::string* hostPath);

// The layer keeps listings of directories for case-insensitive lookups.
// Around each file or directory it creates, it notes the directory's state
// before and the new name after, so that the listing stays current without
// being read again; a listing that another program changed meanwhile is
// dropped instead.
struct DirectoryStamp {
    bool valid = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    struct timespec modified = {0, 0};
    struct timespec changed = {0, 0};
};
DirectoryStamp StampBeforeCreating(const std::string& hostPath);
void NoteCreated(const std::string& hostPath, const DirectoryStamp& before);

// Maps a host path to the DOS path of the drive whose directory holds it
// (the longest match wins). Returns false with errno set when no drive
// holds it or it does not fit 260 characters.
bool DosPathFor(const std::string& hostPath, std::string* dosPath);

// Copies a DOS path into a caller's buffer of capacity bytes: its length,
// or 0 (ENAMETOOLONG, an empty buffer) when it does not fit.
int CopyPathOut(const std::string& dosPath, char* buffer, int capacity);

}  // namespace posix
}  // namespace platform
