// The longest file name of volume 1, read ahead of the extraction so that
// the work directory is made only where every name of it fits.
#include "installset/installset.h"

using namespace platform;

namespace {

// The fixed fields of a header after its name: data size and time stamp.
const int kSizeAndTime = 8;

}  // namespace

int LongestFileEntryName(const LoaderContext* ctx) {
    // hArchive stands at the required-size field, or at the first entry
    // once the field has been read; its position is only looked at.
    int32_t position = FileTell(ctx->hArchive);
    if (position < 0) return 0;
    int64_t entry = static_cast<int64_t>(position) + (ctx->lRequired == 0 ? kRequiredSizeLength : 0);
    // A handle of its own: the reader's stays where it is.
    FileHandle h = FileOpenRead(ctx->szArchivePath);
    if (h < 0) return 0;
    int longest = 0;
    while (entry < ctx->lTrailerPos) {
        unsigned char head[3];
        unsigned char field[kSizeAndTime];
        if (FileSeekTo(h, static_cast<int32_t>(entry)) < 0 || !ReadExactly(h, head, sizeof head)) break;
        int nameLength = head[1] | head[2] << 8;
        // A damaged header ends the look; the extraction reports it.
        if (nameLength < 1 || nameLength > kMaxEntryName) break;
        // A file name that fits beside no work directory: the set is
        // damaged, and the extraction says so when it comes to it.
        if (head[0] == 0 && nameLength > kMaxExtractableName) break;
        int64_t sizeField = entry + 3 + nameLength;
        if (sizeField > INT32_MAX || FileSeekTo(h, static_cast<int32_t>(sizeField)) < 0 ||
            !ReadExactly(h, field, sizeof field))
            break;
        int32_t dataSize = ReadLittleEndian32(field);
        if (dataSize < 0) break;
        if (head[0] != 0) break;  // a volume link ends the volume
        if (nameLength > longest) longest = nameLength;
        entry = sizeField + kSizeAndTime + dataSize;
    }
    FileClose(h);
    return longest;
}
