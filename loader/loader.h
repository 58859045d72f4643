// The ground floor of the loader, which every subsystem shares: one record
// for the whole run, its status codes, the node of the extracted-file
// register, the globals, the path helpers and the reports. The driver's
// own names are in loader/driver.h, which only the driver includes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Outcome of the run so far. Codes 4 to 7 are file failures: they come with
// nErrno and lpszErrObject, as codes 8 (the Windows directory), 9 (the
// program file, by its host name) and 1 (the parent that refused the work
// directory) do.
enum LoaderStatus : int16_t {
    LS_OK = 0,
    LS_ERR_WORKDIR = 1,
    LS_ERR_EXEC = 2,
    LS_CANCELLED = 3,
    LS_ERR_OPEN = 4,
    LS_ERR_WRITE = 5,
    LS_ERR_READ = 6,
    LS_ERR_SEEK = 7,
    LS_ERR_WINDIR = 8,
    LS_ERR_SELF = 9,  // the program file has no DOS path to be read by
};

// Why the reader refused what it read, left in ctx->nReadFault where it
// refuses (RF_NONE where a system call failed, or nothing was refused).
// The loader's report says in words what the fault means where no system
// error explains it; instset names it in full.
enum ReadFault : int16_t {
    RF_NONE = 0,
    // Opening a volume (OpenVolume, FollowVolumeLink).
    RF_LINK_PATH_TOO_LONG = 1,   // the link's volume path would not fit 260 bytes
    RF_VOLUME_READ_BEFORE = 2,   // the link leads back to a volume opened in this run
    RF_TOO_MANY_VOLUMES = 3,     // the link would open one more than kMaxVolumes
    RF_OPEN_FAILED = 4,          // the volume cannot be opened (nErrno says why)
    RF_WINDOW_SEEK_FAILED = 5,   // no seek to the start of the trailer search
    RF_NO_SIGNATURE = 6,         // no signature in the trailer search (or a read failed)
    RF_TRAILER_POSITION = 7,     // the position after the signature cannot be taken
    RF_OFFSET_CUT_SHORT = 8,     // the first-entry offset is cut short
    RF_OFFSET_UNUSABLE = 9,      // no seek to the first-entry offset
    RF_REQUIRED_CUT_SHORT = 10,  // volume 1's required-size field is cut short
    // An entry header (ReadEntryHeader). On a name fault lEntrySize holds
    // the name's length field; a name that was read stands in szEntryName.
    RF_HEADER_CUT_SHORT = 11,       // the volume ends before the header's name is whole
    RF_NAME_EMPTY = 12,             // a name length of 0
    RF_NAME_TOO_LONG = 13,          // a name length over kMaxEntryName
    RF_NAME_NOT_PLAIN = 14,         // not a plain file name (IsPlainFileName)
    RF_NAME_RESERVED = 15,          // a name that FileNameNamesAnotherFile refuses
    RF_HEADER_CUT_AFTER_NAME = 16,  // the volume ends in the data size or time stamp
    RF_SIZE_NEGATIVE = 17,          // a negative data size, left in lEntrySize
    // A file's data (ExtractFile).
    RF_DATA_PAST_TRAILER = 18,  // the data would run into the trailer
    RF_DATA_CUT_SHORT = 19,     // the volume ends (or a read fails) inside the data
    // The manifest of volume 1 (installset/manifest.cpp): the set is not
    // the one its producer wrote.
    RF_MANIFEST_DAMAGED = 20,   // the manifest itself is malformed
    RF_MANIFEST_MISMATCH = 21,  // an entry header is not the manifest's next record
    RF_MANIFEST_HASH = 22,      // a file's data does not have the manifest's SHA-256
    RF_MANIFEST_MISSING = 23,   // the set ends before the manifest's last record
    // A set with folders (installset/folders.cpp).
    RF_FOLDER_HAS_DATA = 24,  // a folder entry with a data size other than 0
    // A set with compressed entries (installset/compressed.cpp).
    RF_STREAM_DAMAGED = 25,  // a stream cut short, corrupt, or not of its extracted size
    // A file entry whose name is longer than kMaxExtractableName: it fits
    // beside no work directory at all (ExtractStep).
    RF_NAME_FITS_NOWHERE = 26,
};

// How far the driver has come, for a WM_CLOSE that comes from outside (a
// taskkill without /F, any program that posts it to the hidden window).
enum RunStage : int16_t {
    RS_CREATED = 0,     // the window exists; WM_LOADER_START has not come yet
    RS_STARTING = 1,    // WM_LOADER_START runs (its prompt and message boxes)
    RS_EXTRACTING = 2,  // the work directory is made; entries are extracted
    RS_ENDED = 3,       // the driver has posted its own WM_CLOSE
    RS_CLOSED = 4,      // the close sequence has begun
};

// One node of a list of paths, newest first: the register of extracted
// files, and the volumes opened in a run.
struct ExtractedFile {
    ExtractedFile* pNext;
    char szPath[platform::kPathCapacity];
    int16_t fFolder;  // in the register: a folder the loader made, not a file
};

// The whole state of one run. WinMain clears every byte before it starts.
struct LoaderContext {
    platform::FileHandle hArchive;                // current volume, -1 when none is open
    char szSourceDir[platform::kPathCapacity];    // directory of the program file, no trailing '\'
    char szWorkDir[platform::kPathCapacity];      // candidate parent, then the work directory
    char szArchivePath[platform::kPathCapacity];  // full path of the current volume
    int32_t lTrailerPos;                // offset of the current volume's signature
    int16_t nVolumes;                   // volumes opened so far
    int32_t lRequired;                  // free bytes required; 0 = not read yet
    int16_t nStatus;                    // a LoaderStatus
    int16_t nErrno;                     // errno at the moment of a file failure
    const char* lpszErrObject;          // path named in a file-failure report
    uint8_t bEntryKind;                 // 0 file, anything else a volume link
    char szEntryName[platform::kPathCapacity];    // entry name, then the output path
    int32_t lEntrySize;                 // data bytes still to copy
    int32_t lEntryTime;                 // seconds since 1970-01-01 00:00 UTC
    char szSetupName[platform::kPathCapacity];    // name in the first header read
    ExtractedFile* pFiles;              // register head
    int16_t nStage;                     // a RunStage
    int16_t fWorkDirMade;               // 1 once the loader has created szWorkDir
    int16_t fCloseRequested;            // a WM_CLOSE came while the start ran
    int16_t nReadFault;                 // a ReadFault: why the reader refused what it read
    int16_t nLongestName;               // longest file name of volume 1: the room below the work directory
    int16_t fProfileFault;              // 1 when the failure is orvane.ini's, named by its host path
    int16_t fNoRoom;                    // 1 when the last free-space check found too little room
    int16_t fNobodyAsked;               // 1 when the directory prompt could not be shown
    int64_t llExtracted;                // bytes written into the work directory so far
};

// The package's exit status: how the run ended, for the script, CI job or
// deployment tool that started it. The same table stands in README.md,
// man/instset.1 and the package's help text.
enum ExitStatus : int {
    EXIT_DONE = 0,              // the setup program ran; its handshake or its end ended the run
    EXIT_DAMAGED = 1,           // the package could not be read, or its files not written
    EXIT_USAGE = 2,             // a wrong command line; nothing was extracted
    EXIT_NO_ROOM = 3,           // not enough free space, and no other directory was given
    EXIT_CANCELLED = 4,         // the directory prompt or the extraction's progress was cancelled (or the run closed before the start)
    EXIT_NOT_STARTED = 5,       // the setup program could not be started
    EXIT_ANOTHER_RUNNING = 6,   // another installation is still running
    EXIT_NO_WORK_DIRECTORY = 7, // no work directory (or Windows directory) to use
    EXIT_SIGNAL_BASE = 128,     // POSIX: 128 + the number of an ending signal
};

// The exit status of a run that has ended: by nStatus, and for a run that
// started its setup program, that program's own status when the platform
// knows it and it is not 0.
int RunExitStatus(const LoaderContext* ctx);

// The one state record of the run.
extern LoaderContext gContext;

extern platform::HWND hwndMain;
extern platform::HINSTANCE hInst;

// Records a file failure (codes 4 to 8): the status, errno at this moment,
// and the path concerned.
void RecordFileFailure(LoaderContext* ctx, LoaderStatus status, const char* path);

// Copies dir, one backslash unless dir already ends in one, then name.
// Returns 1, or 0 (and an empty dest) when the result would not fit
// capacity.
int JoinPath(char* dest, int capacity, const char* dir, const char* name);

// True when the platform's status query finds path; with wantDirectory set
// only a directory counts.
bool PathExists(const char* path, bool wantDirectory);

// Puts a node for path in front of the list at *head. 0 when there is no
// memory for it (the list stays as it was), else 1.
int PushPath(ExtractedFile** head, const char* path);

// Frees every node of the list at *head, newest first, handing each path
// to visit (when given) before its node goes; *head is empty afterwards.
void FreePaths(ExtractedFile** head, void (*visit)(const char* path));

// Bounded copy: 1 when src fit (dest holds it), 0 when it did not (dest is
// left empty).
int CopyString(char* dest, int capacity, const char* src);

// ---------------------------------------------------------- reports

// The caption of every message box of the loader.
extern const char kCaption[];

// Composes the report text for ctx->nStatus into buffer (256 bytes are
// enough for any report; longer texts are cut). Returns 0 and an empty
// buffer for LS_OK and LS_CANCELLED, which have nothing to report.
int ComposeReport(const LoaderContext* ctx, char* buffer, int capacity);

// The text that says the work directory could not be made below parent,
// for the reason errorNumber (an errno value).
int ComposeWorkDirText(char* buffer, int capacity, const char* parent, int16_t errorNumber);

// Shows the report for ctx->nStatus in a message box, or nothing for LS_OK
// and LS_CANCELLED.
void ReportError(const LoaderContext* ctx);

// Tells the user that another loader runs, which this one leaves alone.
void ReportAnotherLoader();
