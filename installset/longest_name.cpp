// The longest file name of volume 1, read ahead of the extraction so that
// the work directory is made only where every name of it fits.
#include <cstring>

#include "installset/installset.h"

using namespace platform;

namespace {

// The fixed fields of a header after its name: data size and time stamp.
const int kSizeAndTime = 8;

// In a set with folders the manifest holds every name of every volume:
// the longest path of a file or a folder among its records. 0 when a
// record cannot be read (the extraction reports it).
int LongestRecordedName(const LoaderContext* ctx) {
    const ManifestState* manifest = CurrentManifest(ctx);
    FileHandle h = FileOpenRead(ctx->szArchivePath);
    if (h < 0) return 0;
    int longest = 0;
    int64_t at = static_cast<int64_t>(manifest->lBodyStart) + kManifestCountLength;
    const int64_t end = static_cast<int64_t>(manifest->lBodyStart) + manifest->lBodyLength;
    for (int32_t i = 0; i < manifest->lRecords; ++i) {
        unsigned char fixed[5];
        if (at + 5 > end || FileSeekTo(h, static_cast<int32_t>(at)) < 0 || !ReadExactly(h, fixed, sizeof fixed, nullptr)) {
            longest = 0;
            break;
        }
        const int nameLength = fixed[3] | fixed[4] << 8;
        if (nameLength < 1 || nameLength > kMaxEntryName) {
            longest = 0;
            break;
        }
        const bool compressed = SetHasCompression() && fixed[2] == kCompressedEntryKind;
        if ((fixed[2] == 0 || fixed[2] == kFolderEntryKind || compressed) && nameLength > longest)
            longest = nameLength;
        at += 5 + nameLength + kSizeAndTime + (fixed[2] == 0 ? kSha256Length : 0) +
              (compressed ? kExtractedSizeLength + kSha256Length : 0);
    }
    FileClose(h);
    return longest;
}

}  // namespace

int LongestFileEntryName(const LoaderContext* ctx) {
    if (SetHasFolders() && CurrentManifest(ctx)->fPresent) {
        const int recorded = LongestRecordedName(ctx);
        if (recorded > 0) return recorded;
    }
    // hArchive stands at the required-size field, or at the first entry
    // once the field has been read; its position is only looked at.
    int32_t position = FileTell(ctx->hArchive);
    if (position < 0) return 0;
    int64_t entry = static_cast<int64_t>(position) + (ctx->lRequired == 0 ? kRequiredSizeLength : 0);
    // A handle of its own: the reader's stays where it is. The headers are
    // read by the extraction's own rules, into a record of the look's own,
    // so that the run's record keeps what it holds.
    FileHandle h = FileOpenRead(ctx->szArchivePath);
    if (h < 0) return 0;
    LoaderContext header;
    std::memset(&header, 0, sizeof header);
    header.hArchive = h;
    int error = 0;  // a read that fails ends the look as a damaged header does
    int longest = 0;
    while (entry < ctx->lTrailerPos) {
        // A damaged header ends the look; the extraction reports it.
        if (FileSeekTo(h, static_cast<int32_t>(entry)) < 0 || !ReadEntryHeaderFields(&header, &error)) break;
        // A volume link ends the volume; a folder of a set with folders
        // does not, and a compressed file is a file. A name is the whole
        // relative path below the work directory.
        if (!IsFileEntry(&header) && !IsFolderEntry(&header)) break;
        const int nameLength = static_cast<int>(std::strlen(header.szEntryName));
        // A file name that fits beside no work directory: the set is
        // damaged, and the extraction says so when it comes to it.
        if (header.bEntryKind == 0 && nameLength > kMaxExtractableName) break;
        if (nameLength > longest) longest = nameLength;
        const int32_t dataStart = FileTell(h);
        if (dataStart < 0) break;
        entry = static_cast<int64_t>(dataStart) + header.lEntrySize;
    }
    FileClose(h);
    return longest;
}
