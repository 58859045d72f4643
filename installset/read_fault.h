// Why the install-set reader refused what it read, left in the record's
// nReadFault where it refuses (RF_NONE where a system call failed, or
// nothing was refused), and the words that the loader's report gives it
// where no system error explains the failure; instset names each fault in
// full.
#pragma once

#include <cstdint>

#include "loader/loader.h"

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
    // An entry header (ReadEntryHeader). On a name fault lNameLength holds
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

// The fault in the words of the loader's report: the package is cut
// short, or damaged.
const char* ReadFaultText(int16_t fault);

// Notes the fault in the record: nReadFault, and its words in
// lpszFaultText for the report.
void NoteReadFault(LoaderContext* ctx, ReadFault fault);
