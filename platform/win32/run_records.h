// The record of each run's work directory, so that a run that was killed
// (ended from the task manager, a power loss) does not leave it for ever.
//
// The first loader of the session (the one that made the instance mutex)
// records the work directory it makes: a file "loader-run.SERIAL.INDEX" in
// the user's own temporary directory (GetTempPath: TMP before TEMP) that
// names the directory's full path;
// SERIAL and INDEX are its volume's serial number and its file index, which
// name that directory object and no other. The record goes when the run
// removes the directory. At its start the next first loader knows that no
// other run of the session is at work, so each record left is of a run that
// no longer exists: it removes that run's directory and then the record.
// Only a directory that is still the one recorded (the same volume and file
// index, a directory itself and not a reparse point) is removed; what lies
// in it is removed without following a reparse point (a link or junction
// goes itself, never what it leads to); a directory with a file that some
// process still holds open (the setup program of the killed run at work)
// is left, with its record, to a later run.
#pragma once

namespace platform {
namespace win32 {

// From now on this process records the work directories it makes.
void EnableRunRecords();

// Removes the directories that the records left name, as described above,
// and their records.
void RemoveLeftoverWorkDirectories();

// After MakeDirectory made path: records it, when records are enabled.
void NoteWorkDirectoryMade(const char* path);

// Before RemoveDirectory removes path: what identifies it, for
// NoteWorkDirectoryRemoved once it has gone.
struct DirectoryIdentity {
    unsigned long serial = 0;
    unsigned long long index = 0;
    bool known = false;
};
DirectoryIdentity IdentityOfDirectory(const char* path);
void NoteWorkDirectoryRemoved(const DirectoryIdentity& identity);

}  // namespace win32
}  // namespace platform
