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

// The manifest of the run's volume 1 (installset/manifest.cpp reads it),
// as far as it has been read. A cleared one is no manifest: hBody counts
// only while fPresent is set.
struct ManifestState {
    int16_t fPresent;          // volume 1 carries one
    platform::FileHandle hBody;  // a second handle on volume 1, at the next record; -1 when closed
    int32_t lBodyStart;        // offset of the body in volume 1
    int32_t lBodyLength;
    int32_t lRecords;          // the record count
    int32_t lRecordsRead;
    int32_t lBytesLeft;        // of the body, after the records read
    const char* pszDamage;     // what is malformed, for RF_MANIFEST_DAMAGED
    int16_t nMismatch;         // a ManifestMismatch (installset/installset.h)
    // The record last read: what the current entry must be.
    int16_t nVolume;
    uint8_t bKind;
    char szName[platform::kPathCapacity];
    int32_t lSize;
    int32_t lTime;
    unsigned char abHash[platform::kSha256Length];
    int32_t lExtracted;  // of a compressed file: its extracted size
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
    // The object of a failure that no other field holds, named as it is
    // (not as a DOS path): the Windows directory, the program file or
    // orvane.ini as the host names them, an entry's name that fits beside
    // no work directory; or the parent that refused the work directory.
    char szFailureObject[platform::kPathCapacity];
    uint8_t bEntryKind;                 // 0 file, anything else a volume link
    char szEntryName[platform::kPathCapacity];    // entry name, then the output path
    int32_t lEntrySize;                 // data bytes still to copy
    int32_t lNameLength;                // the current header's name length field, as read
    int32_t lEntryTime;                 // seconds since 1970-01-01 00:00 UTC
    char szSetupName[platform::kPathCapacity];    // name in the first header read
    ExtractedFile* pFiles;              // register head
    int16_t nStage;                     // a RunStage
    int16_t fWorkDirMade;               // 1 once the loader has created szWorkDir
    int16_t fCloseRequested;            // a WM_CLOSE came while the start ran
    int16_t nReadFault;                 // a ReadFault (installset/read_fault.h): why the reader refused what it read
    const char* lpszFaultText;          // that fault in words, for a report that no system error explains
    int16_t nLongestName;               // longest file name of volume 1: the room below the work directory
    int16_t fProfileFault;              // 1 when the failure is orvane.ini's: no work directory can help
    int16_t fNoRoom;                    // 1 when the last free-space check found too little room
    int16_t fNobodyAsked;               // 1 when the directory prompt could not be shown
    int64_t llExtracted;                // bytes written into the work directory so far
    ManifestState stManifest;           // volume 1's manifest, as far as it has been read
    ExtractedFile* pVolumesSeen;        // the volumes opened in this run, newest first
    // The completion monitor's state, from the moment its wait begins
    // (BeginMonitoring): nothing but the monitor changes it.
    int16_t fSetupSeen;                 // 1 once Active was seen nonzero
    int16_t nCountdown;                 // ticks left before the wait gives up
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

// Records a file failure (codes 4 to 9): the status, the error number that
// explains it (0 where the install set itself is at fault: the reader's
// fault, in nReadFault, says why) and the path concerned.
void RecordFileFailure(LoaderContext* ctx, LoaderStatus status, const char* path, int error);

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
