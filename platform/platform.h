// The platform boundary: the Windows services and file operations the
// loader uses, with our own types, as free functions.
//
// The core (loader/, installset/, workdir/, monitor/) includes this header
// and no system header. One back end implements it: posix/ (our own small
// DOS machine over POSIX) or win32/ (the real Windows API); the choice is
// made at link time.
//
// Each service sits in the file of the same name in both back ends
// (posix/GROUP/NAME.cpp, in the folder of what it serves: files, processes,
// messages, user_interface, system, entry; win32/NAME.cpp), and a new one
// goes beside its kin:
//   files           file handles, path status, directories, time stamps,
//                   IsPrivateParent, ResolveFullPath
//   file_names      FileNameNamesAnotherFile
//   drives          GetCurrentDrive, GetTempDrive, QueryDriveFreeBytes
//   system          environment, error texts, memory, wsprintf
//   module_file     GetModuleFileName, GetModuleHostName
//   message_box     MessageBox
//   shown_text      ShownText, ShownPath: names and paths in messages
//   dialog          procedure instances, DialogBoxParam, the dialog items
//   windows         window classes, windows, placement, focus, the screen
//   windows_directory  GetWindowsDirectory, WindowsDirectoryUsable
//   message_queue   posting, GetMessage, dispatching, EndOfRunRequested,
//                   RequestEndOfRun
//   timers          SetTimer, KillTimer
//   profile         the private profile files
//   module_handles  GetModuleHandle
//   program_start   WinExec, StartedProgramsRunning
//   setup_status    SetupProgramExitStatus
//   hash            Sha256Begin, Sha256Add, Sha256End
//   worker_thread   the thread of the digest checks (DigestCheck*, whose
//                   protocol is shared/digest_checks.cpp)
//   progress        ShowExtractProgress, EndExtractProgress, ShowSetupWait,
//                   EndSetupWait
// The process entry (entry.h) is entry.cpp in both.
//
// Paths are byte strings in the ANSI code page, in the DOS view: a drive
// letter, a colon, backslash-separated components, at most 260 characters
// and the terminating zero. Every function that writes into a caller's
// buffer takes its capacity and never writes past it.
//
// Failures of the file operations are negative results (or 0 where stated)
// with the reason in errno, as the C runtime's low-level calls give them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/path_lengths.h"

namespace platform {

// ---------------------------------------------------------------- types

typedef int16_t FileHandle;   // low-level file handle, negative on failure
typedef int BOOL;
typedef unsigned int UINT;
typedef uint16_t WPARAM;      // 16-bit, as the loader's messages carry it
typedef intptr_t LPARAM;      // wide enough for a pointer (WM_INITDIALOG)
typedef int32_t LRESULT;

struct WindowTag;
struct InstanceTag;
struct ModuleTag;
struct GdiObjectTag;
struct MenuTag;
typedef WindowTag* HWND;      // opaque; 0 is no window
typedef InstanceTag* HINSTANCE;
typedef ModuleTag* HMODULE;   // 0 when the module is not loaded
typedef GdiObjectTag* HGDIOBJ;
typedef GdiObjectTag* HICON;
typedef GdiObjectTag* HCURSOR;
typedef GdiObjectTag* HBRUSH;
typedef MenuTag* HMENU;
typedef uint32_t DWORD;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct RECT {
    int left;
    int top;
    int right;
    int bottom;
};

// The capacity of every path buffer of the loader (kPathCapacity) and the
// other lengths of a path are in platform/path_lengths.h.

// ---------------------------------------------------------- constants

const UINT WM_CREATE = 0x0001;
const UINT WM_DESTROY = 0x0002;
const UINT WM_CLOSE = 0x0010;
const UINT WM_QUIT = 0x0012;
const UINT WM_INITDIALOG = 0x0110;
const UINT WM_COMMAND = 0x0111;
const UINT WM_TIMER = 0x0113;
const UINT WM_USER = 0x0400;

const int IDOK = 1;
const int IDCANCEL = 2;

const UINT MB_OK = 0x0000;
const UINT MB_ICONEXCLAMATION = 0x0030;

const int SM_CXSCREEN = 0;
const int SM_CYSCREEN = 1;

const int GWW_HWNDPARENT = -8;

const int SW_SHOW = 5;

const DWORD WS_DISABLED = 0x08000000;

const int WHITE_BRUSH = 0;
// The system's arrow cursor, a resource number as a name (MAKEINTRESOURCE).
#define IDC_ARROW (reinterpret_cast<const char*>(static_cast<uintptr_t>(32512)))

// WinExec's answers below 32: the reasons a program could not be started.
const UINT kExecFileNotFound = 2;
const UINT kExecAccessDenied = 5;
const UINT kExecNoMemory = 8;
const UINT kExecBadFormat = 11;

// Upper-casing of ASCII letters; every other byte stays as it is (the
// loader folds only ASCII case, on every platform).
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ------------------------------------------------------ file operations

// Opens an existing file for reading, untranslated. The running program's
// own file (the path GetModuleFileName gives) opens as the file the process
// was started from, whatever the path names by the time of the open.
FileHandle FileOpenRead(const char* path);

// Creates a new file for reading and writing, untranslated, writable by its
// owner. Fails (EEXIST) when anything by that name exists, and never
// follows a symbolic link.
FileHandle FileCreateNew(const char* path);

// Reads up to count bytes: the count delivered, 0 at the end, negative on
// error.
int32_t FileRead(FileHandle h, void* buffer, uint32_t count);

// Writes count bytes: the count written (short on a full disk), negative on
// error. A write of 0 bytes returns 0.
int32_t FileWrite(FileHandle h, const void* buffer, uint32_t count);

// Positioning. Each returns the resulting position, negative on failure.
// A position that does not fit a signed 32-bit number is a failure.
int32_t FileSeekFromEnd(FileHandle h, int32_t offset);
int32_t FileSeekTo(FileHandle h, int32_t offset);
int32_t FileTell(FileHandle h);

int FileClose(FileHandle h);  // 0 on success

// ---------------------------------------------------------------- hashing

// SHA-256 through the system's maintained library (Nettle on POSIX, CNG
// on Windows, loaded from the system directory when first asked for). The
// state lives in the caller's record; nothing is allocated per chunk.
const int kSha256Length = 32;
struct Sha256State {
    alignas(8) unsigned char opaque[128];
    int fBegun;  // 1 between a successful Sha256Begin and Sha256End
};

// Begins a hash: 1, or 0 when the system offers none (errno says why).
int Sha256Begin(Sha256State* state);
// Adds count bytes; only between Sha256Begin and Sha256End.
void Sha256Add(Sha256State* state, const void* data, uint32_t count);
// Ends the hash begun, writing its digest when digest is given; ends
// nothing when none was begun.
void Sha256End(Sha256State* state, unsigned char* digest);

// Digest checks: data compared with the SHA-256 it should have, hashed on
// a thread of its own beside the caller's copying, so that the copy never
// waits for the hash. The caller hands each piece of data over, chunk by
// chunk, with the digest expected at its end; a mismatch is known a little
// later (DigestChecksFailed), and for certain once DigestChecksSettle has
// waited for every comparison. At most half a megabyte is in flight. Where
// no thread can be started, the same is done on the caller's thread.
//
// Begins a check: 1, or 0 when the system offers no SHA-256 (errno says
// why). A check begun is ended by DigestCheckEnd or DigestCheckCancel.
int DigestCheckBegin();
// Hands over count bytes of the data (copied; the caller's buffer is free
// again on return).
void DigestCheckAdd(const void* data, uint32_t count);
// The same without a copy: DigestCheckRoom gives the room for the next
// piece of data, *count bytes (cut to kDigestPieceMax), waiting while the
// ring is full; the caller puts the data there (reads it in, writes it out
// from there) and hands over the bytes it put by DigestCheckPlaced, before
// it asks for room again. The room stays the caller's to read until then.
const uint32_t kDigestPieceMax = 256 * 1024;
unsigned char* DigestCheckRoom(uint32_t* count);
void DigestCheckPlaced(uint32_t count);
// Ends the check begun: its data is to have the digest expected.
void DigestCheckEnd(const unsigned char* expected);
// Ends the check begun without comparing anything.
void DigestCheckCancel();
// 1 when a check ended so far has been found not to match; never waits.
int DigestChecksFailed();
// Waits until every check ended so far has been compared: 1 when all
// matched; 0 when one did not (errno 0) or its hash could not be made
// (errno says why).
int DigestChecksSettle();
// Cancels a check begun, waits for the rest and forgets their outcome.
void DigestChecksReset();

struct PathStatus {
    bool isDirectory;
};

// Status of a path: 0 when it exists (filling *status), negative otherwise.
// A path with ? or *, or a bare drive ("C:"), does not exist; the root of
// an existing drive ("C:\") is a directory.
int GetPathStatus(const char* path, PathStatus* status);

// Makes a directory: 0 on success. The POSIX layer makes it private to
// the user (mode 0700), and only in a parent for which IsPrivateParent
// holds; elsewhere it fails with EACCES. The Win32 layer gives it an access
// control list of its own, inherited by what is made in it and nothing
// taken from the parent: the user, SYSTEM and the Administrators only.
int MakeDirectory(const char* path);
int RemoveFile(const char* path);       // 0 on success
int RemoveDirectory(const char* path);  // 0 on success; only when empty

// True when a directory may hold the work directory: no other user can
// remove, rename or replace what the user makes in it. On POSIX the
// directory and every directory above it belong to the user or to root,
// and none is writable by group or others unless it has the sticky bit
// (as /tmp has). The Win32 back end answers true: the work directory
// keeps other users out by its own access control list (MakeDirectory);
// the parent's is not read.
bool IsPrivateParent(const char* path);

// Sets a file's modification time (seconds since 1970-01-01 00:00 UTC).
int SetFileModificationTime(const char* path, int64_t secondsUtc);  // 0 ok

// Whether creating a file of this plain name (no drive or directory part;
// length bytes, not terminated) would give the data to something else
// while the creation succeeds: true when the platform creates a file of
// another name or opens a device in its place. Windows drops a trailing
// dot or blank, and takes the device names (IsDeviceName: CON, NUL,
// CONIN$, COM1, ...) as devices whatever follows them after a dot (ASCII
// case ignored, blanks before the dot dropped). The reader asks it for
// volume links too, which it would open. On POSIX every plain name names a file
// of its own: false.
bool FileNameNamesAnotherFile(const char* name, int length);

// Resolves path into an absolute path with drive letter and backslashes.
// Returns 1 on success, 0 when it cannot be resolved or does not fit.
int ResolveFullPath(char* out, size_t capacity, const char* path);

// Turns a folder as the user typed it into the path the loader works with
// from then on (the work directory below it, the setup program's command
// line). 1 with path replaced by it; 0 with the reason in errno, path left
// as typed, when it can name no folder the loader can use. On Windows
// that is its full path as the system resolves it (relative parts and a
// bare "C:" from the current directory, '/' as '\', a trailing dot or
// blank dropped; a "\\?\" or "\\.\" prefix before a drive letter taken
// away where the path means the same without it), or, where the ANSI code
// page cannot hold a name on it, its short (8.3) form; EINVAL for a path
// that names a device or no folder on a drive, or means something else
// without its prefix; ENAMETOOLONG when it does not fit capacity or 260
// characters; EILSEQ when a name on it cannot be held and no short form
// leads there. On POSIX the text stays as typed (the layer takes DOS and
// host paths as they are typed): 1.
int ResolveTypedPath(char* path, int capacity);

// The current drive, 1 = A.
int GetCurrentDrive();

// The drive that holds temporary files: its letter in the low byte.
int GetTempDrive(char driveLetter);

// Free bytes for a directory on a drive (1 = A). Returns 1 and the count,
// or 0 when the drive cannot be queried. Where one drive holds several
// file systems (POSIX), the count is that of the file system holding
// `directory` when it names an existing directory, else the drive root's;
// Windows counts the drive and ignores `directory`.
int QueryDriveFreeBytes(int drive, const char* directory, uint64_t* freeBytes);

// Environment lookup by exact name; null when the variable is not set.
// On Windows a value the ANSI code page cannot hold comes as its short
// (8.3) form where it names a file or folder that has one; otherwise with
// '?' for each character missing, naming no file, and errno EILSEQ.
const char* GetEnvironmentValue(const char* name);

// The platform's text for an error number, without a trailing line break.
const char* ErrorText(int errorNumber);

// Small heap nodes; MemoryAllocate returns null when no memory is left.
void* MemoryAllocate(size_t size);
void MemoryFree(void* block);

// ------------------------------------------------------ Windows services

// Full DOS path of the running program's file; returns its length, or 0
// with errno set when there is none to give: ENOENT when no drive holds
// the file, EINVAL when a name on its way cannot stand in a DOS path (a
// host name holding a backslash), EILSEQ when a name on its way has
// characters the ANSI code page cannot hold and no short (8.3) form leads
// there (Windows), ENAMETOOLONG when the path does not fit capacity (or
// the 260 characters of a DOS path).
int GetModuleFileName(HINSTANCE instance, char* buffer, int capacity);

// The running program's file as the host names it, for the report where
// GetModuleFileName has no path to give: its length, the name cut to fit
// capacity; 0 when it is not known.
int GetModuleHostName(HINSTANCE instance, char* buffer, int capacity);

// Modal message box; returns the button chosen (IDOK).
int MessageBox(HWND owner, const char* text, const char* caption, UINT style);

// A name (an entry's, a host file's) as the loader's messages show it:
// each character that is no text escaped (\e, \n, \xNN for other control
// bytes; where the ANSI code page is UTF-8 also bytes that are no UTF-8,
// C1 controls and direction overrides), so that it cannot move the cursor,
// start a line of its own or turn the text around it. Cut to fit capacity
// (never within an escape or a character); returns the length written.
int ShownText(const char* text, char* buffer, int capacity);

// A path as the user knows it, escaped as ShownText: on a POSIX host the
// host path that the DOS path stands for (the DOS path itself where it
// stands for none), on Windows the path itself.
int ShownPath(const char* path, char* buffer, int capacity);

// Formats %c, %d, %ld, %s (and the printf flags and widths) into buffer,
// never writing past capacity; the result is always terminated. Returns
// the length written. %ld takes a long.
int wsprintf(char* buffer, size_t capacity, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Dialogs.
DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE instance);
void FreeProcInstance(DLGPROC proc);
int DialogBoxParam(HINSTANCE instance, const char* templateName, HWND owner,
                   DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, int result);
void SetDlgItemText(HWND dialog, int item, const char* text);
int GetDlgItemText(HWND dialog, int item, char* buffer, int capacity);
HWND GetDlgItem(HWND dialog, int item);

// Windows and their placement.
int GetSystemMetrics(int index);
uintptr_t GetWindowWord(HWND window, int index);
BOOL IsWindow(HWND window);
void GetWindowRect(HWND window, RECT* rect);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
HWND SetFocus(HWND window);  // the window that had the focus

// The Windows directory: its DOS path; the length, 0 when it has none or
// the path does not fit.
int GetWindowsDirectory(char* buffer, int capacity);

// Whether the Windows directory can serve the loader and the setup program,
// which keep "orvane.ini" there: 1 when it is there (made when it was
// missing) and files can be made and replaced in it; 0 otherwise, with the
// reason in errno (ENOENT when nothing names one). Either way buffer holds
// its name as the user knows it, cut to capacity: on POSIX its host path
// (which need not lie on a drive), or, when the setting that names it is
// missing, the default it would have.
BOOL WindowsDirectoryUsable(char* buffer, int capacity);

// Window class, windows and the message queue. Messages posted to a window
// are delivered by GetMessage in the order posted; WM_TIMER comes only
// when nothing is posted. GetMessage blocks until something is due and
// returns 0 for WM_QUIT.
int RegisterClass(const WNDCLASS* windowClass);  // 0 on failure
HWND CreateWindow(const char* className, const char* windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* param);  // sends WM_CREATE before it returns; 0 on failure
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DestroyWindow(HWND window);  // sends WM_DESTROY before it returns
void PostQuitMessage(int exitCode);
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
HGDIOBJ GetStockObject(int object);

// Timers: WM_TIMER to the window with the identifier in wParam (lParam 0),
// once per period. Setting an identifier again changes its period from that
// moment. KillTimer is harmless when the timer is not set.
UINT SetTimer(HWND window, UINT id, UINT milliseconds);  // 0 on failure
BOOL KillTimer(HWND window, UINT id);

// Private profile files. A file name without a directory is the file of
// that name in the Windows directory. A null key deletes the whole
// section; a null value deletes the key.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                          const char* fileName);
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);
// Whether both functions above take a profile file as the same file: 1
// when it is missing or can be read and replaced; 0 when the back end
// refuses it, with the reason in errno and buffer holding the file's name
// as the user knows it, cut to capacity. The POSIX layer refuses a
// symbolic link (ELOOP) for reading as for writing, and anything but a
// regular file; the Win32 back end leaves the file to the system (1).
BOOL ProfileFileUsable(const char* fileName, char* buffer, int capacity);

// Nonzero once the program has been asked to end from outside while it
// runs a long step (on POSIX an ending signal: SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...).
// The step stops; the message loop then ends the run, as it does between
// steps. Windows delivers such a request as a message: 0 there unless the
// program asked itself (RequestEndOfRun).
BOOL EndOfRunRequested();

// Asks the running step to end, as an ending signal does: from now on
// EndOfRunRequested is nonzero. Async-signal-safe, for a program's own
// signal handler (instset's ends an extraction within a chunk by it).
void RequestEndOfRun();

// ------------------------------------------------------ progress of long work
//
// What the user sees while the loader is at work: nothing for work done
// within about a second (the platform's clock), and nothing at all with
// QuietOutput. Standard error on a terminal (POSIX): one status line,
// rewritten in place and cleared at the end. A Linux desktop without a
// terminal: zenity's progress window. Windows: a small window of its own
// with a progress bar and Cancel. Where nobody looks, nothing.
//
// The copy tells after each chunk written: the caption of the loader's
// windows (the progress window's title), the entry's name (relative to
// the work directory; escaped as ShownText escapes it before it is shown),
// the bytes written into the work directory so far, and the total
// expected (0 or less when unknown: no percentage then). Cancel in the
// progress window, or its closing, asks the run to end (RequestEndOfRun):
// the copy stops at its next look at EndOfRunRequested, everything
// extracted is removed and the package ends as a cancelled one does.
void ShowExtractProgress(const char* caption, const char* entryName, int64_t bytesDone,
                         int64_t bytesTotal);
// Takes the progress away; harmless when nothing is shown. The next
// ShowExtractProgress begins a new count of the second.
void EndExtractProgress();

// While the loader waits for the setup program: one line on a terminal
// saying so (nothing elsewhere), taken away by EndSetupWait.
void ShowSetupWait();
void EndSetupWait();

// Nonzero while a module (a program) of that name runs on the machine.
HMODULE GetModuleHandle(const char* moduleName);

// Starts a program without waiting for it: 33 or more on success, one of
// the kExec reasons (below 32) on failure. commandLine is the program's
// full path, never split into words. The back end gives the program, after
// that path, the arguments the package itself was given for it, from its
// own command line and never through a buffer of the core's: POSIX those
// after "--", each as it is; Windows the package's command line after its
// program name, as the package got it. None when there were none.
UINT WinExec(const char* commandLine, int show);

// Nonzero while a program that WinExec started, or any process it
// started, still runs, and whenever the platform cannot tell (see
// StartedProgramsFollowed). Windows follows the process it creates and
// every process of the job object it puts it in (a child may break away
// explicitly), and a program started elevated through the shell by the
// process handle the shell returns; POSIX follows the process tree. 0 when
// no program was started, or once everything followed has ended.
BOOL StartedProgramsRunning();

// Nonzero while the platform follows every program that WinExec started;
// 0 once it has lost sight of one (POSIX: a tree whose keeper was killed,
// or a kernel without child subreapers), when StartedProgramsRunning
// answers 1 for good.
BOOL StartedProgramsFollowed();

// The exit code of the program that WinExec started last, once it has
// ended: true with *status set (POSIX: the code it exited with, or 128
// plus the number of the signal that ended it). False while it runs, when
// no program was started, or when its end cannot be known.
bool SetupProgramExitStatus(int* status);

// Nonzero while a process other than the loader uses something in the
// work directory at workDir (its DOS path), so that removing it would take
// files from a program still at work. Windows: a file below it, or the
// directory itself, that cannot be opened without sharing (a running
// image, a loaded DLL, an open data file, a working directory). POSIX: a
// process of the same user whose executable, working directory, root
// directory, an open descriptor or a mapping is the work directory or a
// file or directory below it, by device and inode. 0 when the directory
// does not exist.
BOOL WorkDirectoryInUse(const char* workDir);

// ------------------------------------------------ the package's command line
//
// What the package was asked on its command line. The back end reads the
// command line before WinMain runs (POSIX: package_options.cpp; Windows
// passes it on to the setup program and asks nothing of the package).

enum PackageCommand {
    PACKAGE_RUN = 0,      // no command: the installation runs
    PACKAGE_HELP = 1,     // describe the package and its options
    PACKAGE_LIST = 2,     // the entries, one line each, and the totals
    PACKAGE_CHECK = 3,    // every volume and the manifest verified
    PACKAGE_EXTRACT = 4,  // the entries into a directory, nothing started
};

// The command, and for PACKAGE_EXTRACT the DOS path of its directory in
// directory (capacity bytes; empty for the other commands).
int GetPackageCommand(char* directory, int capacity);

// That directory as the user named it, for the messages about it.
const char* PackageDirectoryName();

// True when the user asked for quiet (--quiet): no progress or status
// lines, nothing on the terminal but errors and what asks for an answer.
bool QuietOutput();

// The package's options and exit statuses, for its help; empty where the
// package takes no options of its own.
const char* PackageOptionsText();

// Writes text to standard output, or with toError to standard error.
// 0 once all of it is written and flushed, -1 with errno set.
int WriteConsoleText(const char* text, bool toError);

// 1 when path names a directory with nothing in it, 0 when it holds
// something, -1 with errno set when it cannot be read (or is no directory).
int DirectoryIsEmpty(const char* path);

// Lets the file at path be run as a program (POSIX: the execute bits where
// it can be read; nothing to do on Windows). 0 on success.
int MarkExecutable(const char* path);

}  // namespace platform
