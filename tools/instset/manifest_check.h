// instset's side of volume 1's manifest (installset/manifest.cpp checks
// it): the words for what does not match, and the data of a file hashed
// as verify passes over it.
#pragma once

#include <cstdint>
#include <string>

#include "installset/installset.h"

namespace instset {

// What the reader found wrong with the manifest or against it (ctx's
// nReadFault is one of the RF_MANIFEST_ faults), naming the entry: the
// manifest's record number, and the header's name as read.
std::string ManifestProblemText(const LoaderContext& ctx);

// Reads the current file entry's size bytes of data from ctx's volume and
// compares their SHA-256 with the manifest's record. True when they match
// (or there is no manifest); false with nReadFault set (RF_MANIFEST_HASH
// for another hash, RF_DATA_CUT_SHORT when the volume ends first, RF_NONE
// when there is no SHA-256), *error the error number of a read that failed
// (or why there is no SHA-256), 0 otherwise. Leaves the position after the
// data.
bool HashEntryData(LoaderContext* ctx, int32_t size, int* error);

// The same for a compressed file's size bytes of data: its extracted size
// must be the record's (else RF_MANIFEST_MISMATCH), and its stream must
// inflate to exactly that many bytes, whose SHA-256 is compared (else
// RF_STREAM_DAMAGED, or RF_MANIFEST_HASH). Inflates no more than the
// extracted size and a byte. *error as HashEntryData leaves it.
bool HashInflatedData(LoaderContext* ctx, int32_t size, int* error);

}  // namespace instset
