// Reading an install set from the host for instset: the loader's own reader
// (installset/) driven over a set given by a host path, with a description
// of the first problem met, named by volume and byte offset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "installset/installset.h"
#include "tools/instset/name_rules.h"

namespace instset {

// Prepares ctx as the loader prepares its own run, for the program file at
// hostPath: source directory, volume path, hArchive -1. Returns false with
// a message when the path has no DOS form that fits.
bool PrepareContext(const std::string& hostPath, LoaderContext* ctx, std::string* error);

// The DOS path (drive C: is the host root) of a host path, absolute or
// relative to the working directory; false when it has none that fits,
// with the reason in *why when given.
bool DosPathOf(const std::string& hostPath, std::string* dosPath, std::string* why = nullptr);

// The host path of a DOS path of the reader (for messages).
std::string HostPath(const char* dosPath);

// The loader's report text for ctx's status, with host paths in it.
std::string ReportText(const LoaderContext& ctx);

// The largest required size that a drive can pass. The loader counts at
// most 2147483647 free bytes on a drive (a larger one counts as that many)
// and needs more than the required size; a field of 2^31 or more reads as
// negative, which skips the check.
constexpr int32_t kLargestUsableRequired = 2147483646;

// What is wrong with a stored required-size field that the loader reads
// without failing: 2147483647, which no drive passes, or a value that reads
// as negative, which skips the check. Empty for 0 (no requirement) and for
// every usable value.
std::string RequiredSizeProblem(uint32_t field);

struct Entry {
    int volume;          // 1 for the program file
    bool isLink;
    bool isFolder;       // an (empty) folder of a set with folders
    std::string name;
    int32_t size;
    int32_t time;
    int32_t offset;      // of the header in its volume
    int32_t extracted = -1;  // a compressed file's extracted size (size is its data's); else -1
};

struct Problem {
    std::string volume;  // host path
    int64_t offset = 0;
    std::string what;    // any name in it shown as Escaped
};

struct Summary {
    Target target = Target::Posix;  // by volume 1: a Windows program or not
    int files = 0;
    int folders = 0;  // folder entries (empty folders) of a set with folders
    int64_t totalBytes = 0;   // of the files as extracted
    int64_t storedBytes = 0;  // the data of the compressed files as stored
    int volumes = 0;
    uint32_t requiredField = 0;  // the field as stored
    // What the set holds that the loader takes, but not as meant (the
    // required size); the set is sound all the same.
    std::vector<Problem> warnings;
    int32_t manifestRecords = -1;  // the records of volume 1's manifest, -1 when it has none
    int32_t signatureOffset = 0;  // volume 1's certificate table, 0 when unsigned
    int32_t signatureSize = 0;
    // In a set for the POSIX loader: the names it extracts that Windows
    // could not create, for a warning.
    std::vector<Problem> windowsNotes;
};

// "VOLUME: offset N: WHAT" for a message, the volume's path shown Escaped
// (a volume's name comes from the set); `what` shows names so already.
std::string ShownProblem(const Problem& problem);

// Reads every volume and entry without writing anything, calling onEntry
// for each entry as it is read. Returns true for a sound set; otherwise
// false with the first problem: anything the loader would fail on, and
// what would make it extract wrong files (data running past the trailer,
// a name used twice, a volume link as the setup program). The loader is
// the one of the program file's platform (summary->target): the Windows
// loader's rules for a Windows program, the POSIX loader's for any other.
// With checkManifest clear the manifest is noted in the summary but not
// read, and the files' data is passed over unread (for a set whose
// manifest was just checked, records and data, by an extraction).
bool WalkInstallSet(const std::string& hostPath, const std::function<void(const Entry&)>& onEntry,
                    Summary* summary, Problem* problem, bool checkManifest = true);

// Why OpenVolume, or the link step before it, failed: in the words of the
// fault it left in ctx (nReadFault), with the volume file's size and
// certificate table for the numbers. linkingVolume and linkOffset name the
// link that was followed (empty for volume 1).
Problem DescribeOpenFailure(const LoaderContext& ctx, const std::string& linkingVolume,
                            int64_t linkOffset);

// Where the certificate table at the end of volume 1 (a DOS path) starts,
// with *size its size; 0 when it carries none, as the reader sees it.
int32_t CertificateTableOf(const char* dosPath, int32_t* size);

// Frees the register nodes without removing the files they name
// (KeepExtractedFiles), and the volumes read (ForgetVolumes).
void ForgetRegister(LoaderContext* ctx);

}  // namespace instset
