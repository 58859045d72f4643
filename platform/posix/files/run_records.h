// The record of each run's work directory, so that a run that was killed
// (SIGKILL, a power loss) does not leave its directory for ever.
//
// A loader that holds the per-user instance lock records the work directory
// it makes: a file "loader-run.DEVICE.INODE" in the Windows directory (the
// user's own) that names the directory's host path and identity. The record
// goes when the run removes the directory. At its start the next loader,
// holding the lock, knows that no other run of the user is at work, so each
// record left is of a run that no longer exists: it removes that run's
// directory and then the record. Only a directory that is still the one
// recorded (the same device and inode, a directory itself and not a link,
// the user's own) is removed, and what lies in it is removed without
// following a link; a directory that a process of the user still uses (its
// current directory, its program or an open file lies in it: the setup
// program of the killed run may still be at work) is left, with its record,
// to a later run.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform {
namespace posix {

// From now on this process records the work directories it makes. Called
// by the program's entry once it holds the instance lock.
void EnableRunRecords();
bool RunRecordsEnabled();

// Removes the directories of the runs recorded in the Windows directory,
// as described above, and their records. Called while the instance lock is
// held, before the run makes anything.
void RemoveLeftoverWorkDirectories();

// After the layer made the work directory at hostPath (st its status):
// records it, when records are enabled. Best effort: a record that cannot
// be written leaves the run as it was before records existed.
void NoteWorkDirectoryMade(const std::string& hostPath, const struct stat& st);

// After the layer removed the directory of that identity: its record goes.
void NoteWorkDirectoryRemoved(dev_t device, ino_t inode);

}  // namespace posix
}  // namespace platform
