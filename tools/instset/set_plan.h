// Planning an install set before a byte of it is written: which entries go
// into which volume, where every field lies, how much padding each volume
// needs, and every check of the layout that can be made in advance.
//
// The plan describes each volume as a list of pieces (literal bytes, or the
// whole data of one source file) that the writer emits in order, so what
// the checks looked at is exactly what gets written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace instset_create {

// A reason not to write the set: names the file concerned and the rule.
// Ends the command with exit code 1.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every position in a volume, its end included, stays below 2^31: the
// reader takes positions, offsets and sizes as signed 32-bit numbers.
constexpr uint64_t kMaxVolumeLength = 0x7FFFFFFFu;

// One SETUP or FILE argument: NAME=PATH, or PATH with an empty name (the
// entry then takes the file's own name).
struct FileArgument {
    std::string name;
    std::string path;
};

struct SetRequest {
    std::filesystem::path output;        // volume 1, the program file
    std::string stubPath;                // program image at the start of volume 1
    std::vector<FileArgument> files;     // SETUP first
    std::optional<uint64_t> volumeSize;  // split into volumes of at most this size
    std::optional<int32_t> required;     // stored as given; empty means auto
    std::optional<int32_t> time;         // one time stamp for every entry
    std::string codePage;                // of the names (--codepage); empty: by the stub
    bool manifest = true;                // volume 1 carries the manifest (--no-manifest: not)
    bool dereference = false;            // a link inside a walked directory stores what it leads to
    bool compress = false;               // files stored deflated where that makes them smaller
};

// A file read into the set, as examined when the plan was made.
struct SourceFile {
    std::string path;
    std::string entryName;  // empty for the stub; in a set with folders a path joined by '\'
    uint64_t size = 0;
    int32_t time = 0;
    uint8_t kind = 0;       // 0 a file; kFolderEntryKind an empty folder (no data);
                            // kCompressedEntryKind a compressed file
    // A compressed file: size is its data's (the extracted size and the
    // stream), extracted the file's own size, deflated the stream and
    // sha256 the SHA-256 of the file as it was read.
    uint64_t extracted = 0;
    std::string deflated;
    std::string sha256;
};

// True when an entry is compressed: the manifest's flag says so.
bool HasCompressed(const std::vector<SourceFile>& sources);

// True when the entries need a set with folders: a name with a '\' or a
// folder entry.
bool HasFolders(const std::vector<SourceFile>& sources);

// A stretch of a volume: either literal bytes or the whole data of one
// source file.
struct Piece {
    std::string bytes;
    int source = -1;  // index into SetPlan::sources(), or -1 for bytes
    uint64_t length = 0;
};

struct VolumePlan {
    int number = 1;              // 1 is the program file
    std::string fileName;        // e.g. PACKAGE.EXE, PACKAGE.V02
    std::filesystem::path path;  // where it is written
    std::vector<int> entries;    // sources stored here, in order
    std::string linkName;        // the next volume; empty in the last
    uint64_t leading = 0;        // never-read bytes before the entries
    uint64_t ignored = 0;        // never-read bytes after the trailer
    uint64_t firstEntry = 0;     // first-entry offset stored in the trailer
    uint64_t trailerPos = 0;     // offset of the signature
    uint64_t length = 0;         // the whole file
    std::vector<Piece> pieces;   // the whole file, in order
};

class SetPlan {
public:
    // Examines every input and lays out the set; throws Refusal when a rule
    // of the layout cannot be met. Warnings (oversized volumes, names only
    // Windows refuses, a required size cut to what the loader can check, a
    // setup program Linux cannot start) are added to *warnings.
    static SetPlan Make(const SetRequest& request, std::vector<std::string>* warnings);

    const std::vector<SourceFile>& sources() const { return sources_; }  // [0] is the stub
    const std::vector<VolumePlan>& volumes() const { return volumes_; }
    int32_t required() const { return required_; }
    // Volume 1's manifest: where it starts (right after the stub) and how
    // long it is; 0 when the set has none. Its bytes in the pieces are a
    // placeholder with zero hashes, filled in by the writer.
    uint64_t manifestOffset() const { return manifestLength_ != 0 ? sources_[0].size : 0; }
    uint64_t manifestLength() const { return manifestLength_; }
    uint64_t totalBytes() const;

private:
    friend class Planner;  // Make's steps

    std::vector<SourceFile> sources_;
    std::vector<VolumePlan> volumes_;
    int32_t required_ = 0;
    uint64_t manifestLength_ = 0;
};

// The file name of volume `number` (2 and up) beside the program file
// `programName`: its extension replaced by .V02, .V03, ... (added when it
// has none).
std::string VolumeFileName(const std::string& programName, int number);

// The name under which a SETUP or FILE argument is stored.
std::string EntryNameFor(const FileArgument& argument);

// The required size "auto" asks for: every file rounded up to 4096 bytes,
// plus 4096 for the work directory. Unbounded; the caller checks the range.
uint64_t AutoRequiredSize(const std::vector<SourceFile>& files);

// Searches the last 2064 bytes of a volume (`window`, exactly that long)
// the way the reader does: the offset in `window` of the first complete
// signature, or -1.
long FindSignature(const std::string& window);

// Little-endian fields as they are stored.
std::string Le16Bytes(uint16_t value);
std::string Le32Bytes(uint32_t value);

}  // namespace instset_create
