// The install set appended to the program file: finding it, following its
// volumes, extracting its entries, and the register of extracted files.
//
// Volume layout (integers little-endian, no gaps):
//   volume 1:   program image | required size (4) | entries | trailer | 0..2053 ignored
//   volume 2..: leading bytes | entries | trailer | 0..2053 ignored
// A signed Windows program carries its certificate table after all of
// this; volume 1 then ends where the table starts (see
// FindCertificateTable).
//   trailer:    "KRVSIG\0" | first-entry offset (4)
//   entry:      kind (1) | name length n (2) | name (n) | data size (4) |
//               time stamp (4) | data (data size, files only)
// Kind 0 is a file; any other kind is a link that names the next volume,
// except in a set with folders (below), where kind 2 is an empty folder.
#pragma once

#include <cstdint>

#include "installset/read_fault.h"
#include "loader/loader.h"
#include "platform/windows_names.h"

// The trailer lies in the last 2064 bytes of a volume (of volume 1 before
// its certificate table, when it is signed).
const int32_t kTrailerWindow = 2064;
const char kSignature[7] = {'K', 'R', 'V', 'S', 'I', 'G', '\0'};
const int kSignatureLength = 7;
const int kTrailerLength = 11;
const int kRequiredSizeLength = 4;
const int kEntryHeaderFixedLength = 11;  // kind, name length, data size, time
// A name and its terminating zero fill szEntryName, a path field of the
// record.
const int kMaxEntryName = platform::kPathCapacity - 1;
// The copy's chunk: read, handed to the digest checks and written at once.
// 256 KiB keeps a large file to a few hundred calls each way (bench/RESULTS.md
// has the sizes measured); a failure, a signal or a mismatch found before is
// still taken at the chunk it comes in.
const int kCopyChunk = 256 * 1024;
const int16_t kMaxVolumes = INT16_MAX;  // what nVolumes can count

// A little-endian 32-bit field, taken as a signed number.
int32_t ReadLittleEndian32(const unsigned char* p);

// Reads exactly count bytes: 1, or 0 when fewer came, with *error (when
// error is given) the read's error number, or 0 when the volume ended
// early: the report of a damaged set names no system error it never had.
int ReadExactly(platform::FileHandle h, void* buffer, uint32_t count, int* error);

// One byte of the signature search: the count of signature bytes matched
// after `byte`, given the count before it. A mismatch lets only the byte
// just read start a new match.
int AdvanceSignatureMatch(int matched, unsigned char byte);

// ------------------------------------------------------------- volumes

// Splits the program file's full path into szSourceDir and its file name
// (in szEntryName, as it is), then builds szArchivePath: the program's own
// path. 1; or 0 with LS_ERR_SELF recorded when the file has no DOS path
// (its host name in lpszErrObject, the reason in nErrno).
int LocateSelf(LoaderContext* ctx);

// The same for a given program-file path (in the DOS view).
void LocateProgramFile(LoaderContext* ctx, const char* programPath);

// szArchivePath = szSourceDir, a backslash when needed, szEntryName.
// Returns 0 (szArchivePath empty) when the path would not fit.
int BuildVolumePath(LoaderContext* ctx);

// Opens szArchivePath, finds its trailer and positions it: volume 1 at its
// required-size field, later volumes at their first entry. The trailer is
// searched in the last 2064 bytes of the file; in volume 1 with a
// certificate table at its end (FindCertificateTable), in the 2064 bytes
// before the table. 1 on success, 0 with the failure recorded.
int OpenVolume(LoaderContext* ctx);

// ------------------------------------------------- signed program files

// Whether the file open in h is a Windows (PE) program: it starts with a
// DOS header ("MZ") whose last field (e_lfanew) points at the signature
// "PE\0\0". 1 with *peHeader that offset; else 0 with *peHeader 0 (a read
// that came up short, or an error, with errno as the read left it). The
// one reader of these headers: the certificate table's and instset's.
// Moves the file position.
int FindPeHeader(platform::FileHandle h, int64_t* peHeader);

// The certificate table that a PE program's optional header names (the
// security directory): file offset and size as stored, both 0 when none.
struct CertificateDirectory {
    uint32_t offset;
    uint32_t size;
    int64_t headersEnd;  // the end of the optional header
};

// Reads the headers of the file open in h (fileSize bytes long), every
// field bounded by the file and the optional header: 1 with *directory
// filled when it is a PE program (PE32 or PE32+) whose optional header has
// the security directory, else 0. Moves the file position.
int ReadCertificateDirectory(platform::FileHandle h, int32_t fileSize, CertificateDirectory* directory);

// The start of the certificate table of the PE program open in h when that
// table is the last thing in the file: it follows the headers, starts on
// an eight-byte boundary and ends exactly at the end of the file, and its
// entries (each with a sound length, revision 1 or 2 and a known type)
// fill it exactly. *tableSize is then its size. In every other case (no
// PE program, no table, a table elsewhere, a damaged or inconsistent one,
// a read error) 0, with *tableSize 0: the file's end is the volume's end.
// Moves the file position.
int32_t FindCertificateTable(platform::FileHandle h, int32_t* tableSize);

// Reads volume 1's required-size field into lRequired unless it has been
// read (a stored 0 becomes 0xFFFFFFFF). 1 on success; 0 with LS_ERR_READ
// recorded when the field is cut short.
int ReadRequiredSize(LoaderContext* ctx);

// ---------------------------------------------------------- extraction

// One entry: 1 when another step is needed, 0 when extraction has ended
// (complete if nStatus is still LS_OK).
int ExtractStep(LoaderContext* ctx);

// The step after a sound header has been read: follows a volume link, or
// extracts the file and stamps it. Its result is ExtractStep's.
int ExtractEntry(LoaderContext* ctx);

// Reads one entry header into the record. 1 when a whole, sound header was
// read; 0 when it was cut short or is damaged (a name that is not a plain
// file name, a name (of a file or a link) that the platform would resolve to another file
// or a device (FileNameNamesAnotherFile), a negative data size), with the
// ReadFault in nReadFault and in *error the error number of a read that
// failed (0 for a header cut short by the end of the volume, or damaged).
// Records no failure itself.
int ReadEntryHeader(LoaderContext* ctx, int* error);

// The header's own part of ReadEntryHeader: reads the header at hArchive's
// position into bEntryKind, szEntryName, lEntrySize and lEntryTime and
// holds it to the same rules, 1 or 0 with nReadFault and *error as there; but it
// leaves the manifest's records and szSetupName alone, so that a look
// ahead (LongestFileEntryName) reads headers as the extraction will
// without taking their place.
int ReadEntryHeaderFields(LoaderContext* ctx, int* error);

// The step after a volume-link header: closes the volume and opens the one
// the link names (never one read before). 1 on success, 0 with the failure
// recorded.
int FollowVolumeLink(LoaderContext* ctx);

// Creates the current file entry in szWorkDir and copies its data. 1 on
// success, 0 with the failure recorded, or 0 without one when the program
// is asked to end during the copy (EndOfRunRequested).
int ExtractFile(LoaderContext* ctx);

// After count more bytes of the current file (szEntryName, its output
// path) have been written: counts them in llExtracted and shows the
// progress of the whole set against its required size.
void NoteExtractProgress(LoaderContext* ctx, uint32_t count);

// The longest name of a file entry in volume 1, for the room the work
// directory must leave (0 when none can be read). Looks at volume 1
// through a handle of its own while hArchive stands where OpenVolume left
// it, at the required-size field (or at the first entry once lRequired is
// read); stops, quietly, at a volume link or a header it cannot use, which
// the extraction reports in its turn. In a set with folders the
// manifest's records answer, for every volume (a name there is the whole
// path below the work directory, a folder's included).
int LongestFileEntryName(const LoaderContext* ctx);

// ------------------------------------------------------------- names

// True for a plain file name: 1 to 260 bytes, no '\', '/', ':' or zero
// byte, and neither "." nor "..".
bool IsPlainFileName(const char* name, int length);

// The rules an entry name breaks, as bits: NAME_NOT_PLAIN for a name that
// is not a plain file name (nothing else is checked then), else the
// Windows rules it breaks (WindowsNameFault, platform/windows_names.h).
// Which of those keep a file from being extracted is the back end's to
// say: ReadEntryHeader asks FileNameNamesAnotherFile.
const int NAME_NOT_PLAIN = 1;
int EntryNameFaults(const char* name, int length);

// The longest file entry name that fits beside the shortest work directory
// the loader uses, "C:\QBINST0\" (11 characters, its separator included):
// ExtractFile builds the output path in a Windows path buffer, so it holds
// at most kMaxOutputPath characters.
const int kShortestWorkDirWithSeparator = sizeof "C:\\QBINST0\\" - 1;  // without the terminating zero
const int kMaxExtractableName = platform::kMaxOutputPath - kShortestWorkDirWithSeparator;
static_assert(kMaxEntryName == 260 && kShortestWorkDirWithSeparator == 11 && kMaxExtractableName == 248,
              "the entry names the loader reads and extracts");

// ------------------------------------------------------------- folders
//
// A set with folders says so in volume 1's manifest (the footer's flag
// kManifestFolders); a set without a manifest has none. In such a set a
// file entry's name is a relative path: plain file names joined by '\'
// (no empty component, no leading or trailing '\'), each held to the
// rules of a plain name, the whole at most 260 bytes. An entry of kind
// kFolderEntryKind is a folder of its own (an empty one: every other
// folder comes with the files in it), with data size 0. Volume links keep
// plain names. The loader makes each folder of a path when it first meets
// it, exclusively, and registers it; the entries of a folder come
// together, so a folder that the set has left is never met again (one
// that is, is a name taken, like a second file of one name).
const uint16_t kManifestFolders = 1;
const uint8_t kFolderEntryKind = 2;

// True while the set being read has folders (set by LoadManifest).
bool SetHasFolders();
// True for the header just read: a folder entry of a set with folders.
bool IsFolderEntry(const LoaderContext* ctx);
// Forgets the set's flag and the folder the last entry lay in (done by
// ForgetVolumes).
void ForgetFolders();
// LoadManifest's note of the footer's flag.
void NoteSetFolders(bool folders);

// The rules an entry path breaks: NAME_NOT_PLAIN when a component is not a
// plain file name (an empty one included), else the Windows rules its
// components break.
int EntryPathFaults(const char* name, int length);
// True when the platform would turn a component into another file or a
// device (FileNameNamesAnotherFile of each component).
bool PathNamesAnotherFile(const char* name, int length);

// Makes, below szWorkDir, the folders of the relative path in szEntryName
// that the entries before have not made: its parent folders, and with
// withLast set the last component too, which must then be new. Each is
// made exclusively and registered (RememberFolder). 1 on success, 0 with
// LS_ERR_OPEN recorded, naming the folder.
int MakeEntryFolders(LoaderContext* ctx, int withLast);

// The step of a folder entry: makes it (MakeEntryFolders with its last
// component), szEntryName then its full path. 1 or 0 as MakeEntryFolders.
int ExtractFolder(LoaderContext* ctx);

// --------------------------------------------------------- compression
//
// A set with compressed entries says so in volume 1's manifest (the
// footer's flag kManifestCompressed); a set without a manifest has none.
// In such a set an entry of kind kCompressedEntryKind is a file whose data
// is its extracted size (4 bytes) and a zlib stream (RFC 1950) of the
// extracted bytes: the header's data size counts both. Its manifest record
// holds the extracted size after the time stamp, then the SHA-256 of the
// extracted bytes. Named as a file is, in a set with folders as a path.
const uint16_t kManifestCompressed = 2;
const uint8_t kCompressedEntryKind = 3;
const int kExtractedSizeLength = 4;

// A compressed file's stream may name a preset dictionary (the zlib
// header's FDICT): the last 32 KiB (kHistoryLength) of the data of the
// files before it in the set, stored or compressed, in their order (all of
// it when there is less). That gives each stream what a single stream over
// all the files would have had in its window.
const uint32_t kHistoryLength = 32 * 1024;
// Adds extracted bytes of a file to that history (only in a set with
// compressed files; nothing otherwise).
void NoteExtractedData(const unsigned char* bytes, uint32_t count);
// The history as it stands: its bytes, *count of them.
const unsigned char* ExtractedHistory(uint32_t* count);

// True while the set being read has compressed entries (from the manifest).
bool SetHasCompression();
// True for the header just read: a compressed file of such a set.
bool IsCompressedEntry(const LoaderContext* ctx);
// True for the header just read: a file, stored as it is or compressed.
bool IsFileEntry(const LoaderContext* ctx);
// LoadManifest's note of the footer's flag; forgotten by ForgetVolumes.
void NoteSetCompressed(bool compressed);
void ForgetCompression();

// Copies the current compressed entry's data, open for reading at its
// start, into out, inflating it: the chunk rule of the plain copy (static
// buffers, a read of at most kCopyChunk, the inflated bytes placed in the
// digest checks' ring and written from there, EndOfRunRequested taken per
// chunk, *ending set when it stopped the copy). A stream that is cut
// short, corrupt, or that inflates to more or fewer bytes than its
// extracted size is a damaged package (RF_STREAM_DAMAGED, LS_ERR_READ); no
// more than the extracted size and one byte past it is ever inflated, and
// no more than the data size read. 1 on success, 0 with the failure
// recorded (or on *ending).
int CopyInflated(LoaderContext* ctx, platform::FileHandle out, bool* ending);

// ------------------------------------------------------------ register

// Pushes a node for path; without memory the file stays unregistered.
void RememberFile(LoaderContext* ctx, const char* path);
// The same for a folder the loader made: removed as an empty directory.
void RememberFolder(LoaderContext* ctx, const char* path);

// Removes every registered file and folder, newest first (a folder's
// contents before it), then the directory that
// szWorkDir names, if any. Whatever the status, the caller leaves there
// only a directory it created: the driver empties szWorkDir when the start
// created none, instset extract for the user's own directory.
void RemoveExtractedFiles(LoaderContext* ctx);

// Empties the register without removing a file: the files stay on disk
// for a setup program that still runs when the loader can no longer wait
// for it.
void KeepExtractedFiles(LoaderContext* ctx);

// True when a volume of this path (ASCII case ignored) has been opened in
// this run: a link back to it would make the reader loop.
bool VolumeAlreadyRead(const LoaderContext* ctx, const char* path);

// Forgets the volumes read so far and the manifest (done by OpenVolume for
// volume 1 and by RemoveExtractedFiles at the end of the run).
void ForgetVolumes(LoaderContext* ctx);

// ------------------------------------------------------------ manifest
//
// Volume 1 may carry a manifest, written by instset create: for every
// entry of the set in order, its volume, kind, name, data size and time
// stamp, and for a file the SHA-256 of its data. It lies where a reader
// that does not know it never looks, in the program image's part of
// volume 1 (docs/manifest-format.md has the exact layout):
//   program image | manifest body | footer (16) | required size | entries |
//   trailer | mark (8) | ignored
//   footer:  body length (4) | version (2) | flags (2) | "KRVMANIF"
//   mark:    "KRVMANIF", right after the trailer
//   body:    record count (4) | records
//   record:  volume (2) | kind (1) | name length n (2) | name (n) |
//            data size (4) | time stamp (4) | [extracted size (4), compressed
//            files only] | SHA-256 (32, files only)
// Footer and mark come together: one without the other is a damaged set.
const char kManifestMagic[8] = {'K', 'R', 'V', 'M', 'A', 'N', 'I', 'F'};
const int kManifestMagicLength = 8;
const int kManifestFooterLength = 16;
const int kManifestMarkLength = 8;
const int kManifestCountLength = 4;
const uint16_t kManifestVersion = 1;
const int kManifestRecordFixedLength = 13;  // volume, kind, name length, data size, time stamp

// What an entry met instead of the manifest's record, for instset's words.
enum ManifestMismatch : int16_t {
    MM_NONE = 0,
    MM_NO_RECORD = 1,  // the manifest's records are used up: an entry too many
    MM_VOLUME = 2,     // the entry lies in another volume than recorded
    MM_KIND = 3,
    MM_NAME = 4,
    MM_SIZE = 5,
    MM_TIME = 6,
    MM_DATA = 7,       // the data's SHA-256 differs
    MM_MISSING = 8,    // the set ended before the last record
};

// The manifest state of the run (ManifestState) is the record's: stManifest
// in loader/loader.h.


// The run's manifest state (read only).
const ManifestState* CurrentManifest(const LoaderContext* ctx);

// Looks for volume 1's manifest: OpenVolume calls it for volume 1 right
// after the first-entry offset, with that offset and the certificate
// table's start (0 when unsigned); it moves the volume's position. 1 when
// there is none or a sound footer and count were found; 0 with the failure
// recorded (RF_MANIFEST_DAMAGED, or an open failure of the second handle).
int LoadManifest(LoaderContext* ctx, int32_t firstEntryOffset, int32_t tableStart);

// After a sound header was read: 1 when there is no manifest or the header
// is its next record; 0 with nMismatch set (RF_MANIFEST_MISMATCH, or
// RF_MANIFEST_DAMAGED for a record cut short) in nReadFault.
int MatchManifestRecord(LoaderContext* ctx);

// The check of the current file's data, when there is a manifest: begun
// before the file is created (0 with errno set when the system has no
// SHA-256), fed every chunk as it is copied, and ended after the last.
// ManifestDataRoom gives the place for the next chunk in the checks' ring
// (null without a manifest; *count cut to what the ring gives): the copy
// reads the chunk into it and writes it from there, and ManifestDataAdd
// hands those bytes to the check, so the data is never copied for the
// hash. The data is hashed and compared beside the copy (DigestCheck*), so the
// verdict on a file may come a few files later: ManifestDataEnd with check
// set queues the comparison and, when one queued before has failed
// already, returns 0 as ManifestDataChecked does, else 1; with check clear
// it drops the check. ManifestDataAdd returns 0 once a check queued before
// has failed, so that the copy of a long file stops within a chunk of it.
// ManifestDataChecked waits for every comparison queued: 1 when all
// matched or there is no manifest, else 0 with MM_DATA and RF_MANIFEST_HASH
// (RF_NONE when the hash could not be made, and *error then says why). It
// is called before the volume whose files were checked is left, and by
// ManifestComplete, so that the set is never called sound before its data
// is. ManifestDataEnd, ManifestDataChecked and ManifestComplete leave in
// *error the error number that explains their 0 (0 where the set is at
// fault), and 0 with their 1.
int ManifestDataBegin(const LoaderContext* ctx);
unsigned char* ManifestDataRoom(const LoaderContext* ctx, uint32_t* count);
int ManifestDataAdd(const LoaderContext* ctx, uint32_t count);
int ManifestDataEnd(LoaderContext* ctx, int check, int* error);
int ManifestDataChecked(LoaderContext* ctx, int* error);

// A compressed file's extracted size, read from its data: 1 when there is
// no manifest or it is the record's; 0 with MM_SIZE (RF_MANIFEST_MISMATCH).
int MatchExtractedSize(LoaderContext* ctx, int32_t extracted);

// After the last entry: 1 when there is no manifest or every record was
// met and every file's data matched (ManifestDataChecked); 0 with
// MM_MISSING (or RF_MANIFEST_DAMAGED for bytes after the last record, or
// as ManifestDataChecked) in nReadFault. Closes the second handle.
int ManifestComplete(LoaderContext* ctx, int* error);

// Closes the second handle and forgets the manifest (ForgetVolumes does).
void ForgetManifest(LoaderContext* ctx);
