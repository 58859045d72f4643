// The DOS view of the host: drive letters mapped to host directories, so
// the core keeps its paths exactly as on Windows (C:\TEMP\QBINST0\SETUP.EXE)
// while the files live in ordinary host directories.
//
// The map comes from LOADER_DRIVES ("C=/;T=/tmp": a letter, '=', an absolute
// host directory, entries separated by ';'). Without the setting C: is the
// host root and T: a directory private to the user in the host temporary
// directory (TMPDIR, else /tmp): loader-UID (the effective user id), made
// with mode 0700 when T: is first used and kept after the run. When that
// name is held by anything but the user's own private directory (another
// user's directory, a link, a file, a directory open to others), the first
// of loader-UID.1 to .9 that is free or the user's own is taken instead,
// and when all are held a fresh loader-UID.XXXXXX. So no other user can
// plant, block or race a name on T:. When none can be had, T: is not
// mapped.
#pragma once

#include <string>
#include <vector>

namespace platform {
namespace posix {

// The host directory of a drive (1 = A); empty when the drive is not mapped.
// The first call for T: without LOADER_DRIVES finds or makes its directory.
std::string DriveRoot(int drive);

// Changes whenever the drive map does (LOADER_DRIVES, or TMPDIR without
// it, was changed): what was looked up under another number may mean
// another host path now.
unsigned DriveMapGeneration();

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
// is matched without regard to ASCII case; a component that matches
// nothing keeps the case it was given (a file to be created). Returns false
// with errno set (as ParseDosPath) when there is no such host path, and
// ENOENT when a component is ambiguous (kept_directories.h).
// (Implemented with the kept directories.)
bool HostPathFor(const char* dosPath, std::string* hostPath);

// Takes a DOS path apart for the lookup: the host directory of its drive
// and its components after normalisation. 0, or the errno of a path with
// no host path: EINVAL for a wildcard (in the text as given or in the
// current directory), ENOENT for no such form or an unmapped drive,
// ENAMETOOLONG when the normalised form does not fit 260 characters.
int ParseDosPath(const char* dosPath, std::string* root, std::vector<std::string>* parts);

// Maps a host path to the DOS path of the drive whose directory holds it
// (the longest match wins; T: without LOADER_DRIVES once it has been used).
// Returns false with errno set when no drive holds it or it does not fit
// 260 characters.
bool DosPathFor(const std::string& hostPath, std::string* dosPath);

// Copies a DOS path into a caller's buffer of capacity bytes: its length,
// or 0 (ENAMETOOLONG, an empty buffer) when it does not fit.
int CopyPathOut(const std::string& dosPath, char* buffer, int capacity);

}  // namespace posix
}  // namespace platform
