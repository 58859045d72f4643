// What instset asks of the host system it runs on: files named by host
// paths, the program's arguments and output, the signals (or console
// control events) that end a command, code page conversion. One
// implementation per host, chosen at link time: posix/ (Linux) and win32/
// (Windows, on the wide-character API).
//
// Paths and texts are UTF-8 at this interface on every host: on Windows
// the implementation converts them to and from the system's UTF-16.
// Failures set errno to the C runtime's number for the reason (a Windows
// error is mapped to the nearest one), so that callers report them with
// std::strerror as they would on POSIX.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace instset {
namespace host {

// ------------------------------------------------------- program start

// Called first in main: on Windows *argc and *argv become the program's
// arguments in UTF-8, taken from its Unicode command line, and standard
// output and standard error show UTF-8 text on a console. On POSIX the
// arguments stay; the reader's DOS view gets the host root as drive C:.
void StartProgram(int* argc, char*** argv);

// True when standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

// This program's own file, with every link resolved; empty when the system
// does not tell.
std::string OwnProgramPath();

// The characters that separate the components of a host path ("/" on
// POSIX, "\\/" on Windows), and the one used to join them.
extern const char kPathSeparators[];
extern const char kPathSeparator;

// Where the build directory that holds both stubs' places (bin/ and
// win32/bin/) lies, seen from the build directory of this program: "" on
// POSIX (the host build itself), ".." on Windows (build/win32 lies in it).
extern const char kHostBuildFromOwnBuild[];

// ------------------------------------------------------------- paths

// The absolute, lexically normal form of a host path (relative ones are
// taken from the working directory). False with the reason.
bool AbsolutePath(const std::string& path, std::string* absolute, std::string* why);

// The loader's (DOS) path of an absolute host path, and back: on POSIX
// the back end's DOS view (drive C: is the host root), on Windows the
// path itself. False with errno set (ENAMETOOLONG beyond 260 bytes).
bool LoaderPathOfHostPath(const std::string& hostPath, std::string* loaderPath);
bool HostPathOfLoaderPath(const char* loaderPath, std::string* hostPath);

// -------------------------------------------------------------- files

struct FileStatus {
    bool isDirectory = false;
    bool isRegular = false;
    bool executable = false;  // by its owner (POSIX); false on Windows
    uint64_t size = 0;
    int64_t modified = 0;     // seconds since 1970-01-01 00:00 UTC
};

// Status of a path: links followed, or (followLinks false) the link itself.
// False with errno set (ENOENT when nothing is there).
bool StatusOf(const std::string& path, FileStatus* status, bool followLinks = true);

// True when the path itself is a symbolic link (on Windows a reparse
// point); *target is then the file it finally leads to, every link on the
// way resolved (empty when the link leads nowhere). False for anything else.
bool IsLink(const std::string& path, std::string* target);

// True when the file can be opened for reading; false with errno set.
bool CanRead(const std::string& path);

// An open file of the host; kNoFile on failure.
typedef intptr_t File;
const File kNoFile = -1;

File OpenRead(const std::string& path);

// Creates a new file exclusively, its name from `pattern`: a path ending
// in "XXXXXX", which is replaced in place by the characters that made the
// name free (as mkstemp does). The file can be removed while it is open.
File CreateTemporary(char* pattern);

// Each returns the bytes done, 0 at the end (reads), -1 on error; an
// interrupted call is repeated.
int64_t Read(File file, void* buffer, size_t count);
int64_t ReadAt(File file, void* buffer, size_t count, uint64_t offset);
int64_t Write(File file, const void* buffer, size_t count);
int64_t WriteAt(File file, const void* buffer, size_t count, uint64_t offset);

// Copies up to count bytes from in's position to out's inside the system
// (copy_file_range); -1 with errno ENOSYS where the host has no such copy.
int64_t CopyRange(File in, File out, size_t count);

bool StatusOfFile(File file, FileStatus* status);

// True when the path itself (a link not followed) names the open file.
bool NamesOpenFile(const std::string& path, File file);

// Gives the open file one more name, made exclusively from `pattern` as
// CreateTemporary makes one. 0, or -1 with errno set (ENOSYS where the
// host cannot name an open file).
int LinkOpenFile(File file, char* pattern);
bool SyncFile(File file);  // the data on the disk
void CloseFile(File file);

// Gives a written volume its mode: executable for those allowed to read
// it when `executable`, as the umask lets it (POSIX); nothing on Windows.
bool SetVolumeMode(File file, bool executable);

// Removes a file; 0 or -1 with errno set.
int RemoveFile(const std::string& path);

// Renames: never replacing anything (EEXIST when something is there),
// replacing what is there, or exchanging the two files (ENOSYS or EINVAL
// where the host cannot). 0 or -1 with errno set.
int RenameNoReplace(const std::string& from, const std::string& to);
int RenameReplacing(const std::string& from, const std::string& to);
int RenameExchange(const std::string& from, const std::string& to);

// Makes the names in a directory last (fsync of the directory on POSIX).
void SyncDirectory(const std::string& directory);

// The file opened as the loader's reader reads it (platform::FileRead and
// the rest), for code that reads a host file with the reader's functions;
// negative with errno set on failure. Closed with platform::FileClose.
platform::FileHandle OpenForReader(const std::string& path);

// ----------------------------------------------------- code page text

// Converts the whole of `in` between two code pages named as iconv names
// them ("UTF-8", "CP1252", ...), refusing any character the target cannot
// hold exactly (no substitute, no best fit). On failure *failedAt is the
// offset in `in` where the conversion stopped.
bool ConvertText(const char* to, const char* from, const std::string& in, std::string* out,
                 size_t* failedAt);

// One character upper-cased by Unicode's simple mapping, which is how
// Windows compares file names; the character itself where it has no upper
// case (or the system cannot tell).
char32_t UpperCaseLetter(char32_t c);

}  // namespace host
}  // namespace instset
