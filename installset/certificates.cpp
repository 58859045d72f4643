// The headers of a Windows program: the PE header that its DOS header
// points to, and the certificate table of a signed one, where the PE
// headers name it and whether it is the last thing in the file. Signing
// appends the table after the install set, so in a signed volume 1 the set
// ends where the table starts.
#include "installset/installset.h"

using namespace platform;

namespace {

// Offsets of the fields the rule reads.
const int32_t kDosHeaderLength = 64;
const int32_t kPeHeaderOffsetField = 0x3C;  // e_lfanew
const int32_t kPeSignatureLength = 4;       // "PE\0\0"
const int32_t kCoffHeaderLength = 20;       // after the signature
const int32_t kOptionalHeaderSizeField = 16;
const uint16_t kMagicPe32 = 0x10B;
const uint16_t kMagicPe32Plus = 0x20B;
const int32_t kDirectoriesPe32 = 96;  // data directories in the optional header
const int32_t kDirectoriesPe32Plus = 112;
const uint32_t kSecurityDirectory = 4;  // its index among the directories
const int32_t kDirectoryLength = 8;     // offset, size

// One entry of the table: length (4), revision (2), type (2), data.
const uint32_t kCertificateHeaderLength = 8;
const uint16_t kRevision1 = 0x0100;
const uint16_t kRevision2 = 0x0200;
const uint16_t kFirstCertificateType = 1;  // X.509 ... timestamp stack
const uint16_t kLastCertificateType = 4;
// Real tables hold one entry; a table of more than this many is taken as
// damaged rather than walked for ever.
const int kMaxCertificateEntries = 8;

uint16_t Little16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Little32(const unsigned char* p) { return static_cast<uint32_t>(ReadLittleEndian32(p)); }

// Exactly count bytes at offset (which lies within the file); 0 otherwise.
int ReadAt(FileHandle h, int64_t offset, unsigned char* buffer, uint32_t count) {
    if (offset < 0 || offset > INT32_MAX) return 0;
    if (FileSeekTo(h, static_cast<int32_t>(offset)) != offset) return 0;
    return FileRead(h, buffer, count) == static_cast<int32_t>(count) ? 1 : 0;
}

// The table's entries must tile [start, end) exactly, each one padded to
// eight bytes except, perhaps, the last.
int EntriesFillTable(FileHandle h, int64_t start, int64_t end) {
    int64_t at = start;
    for (int n = 0; n < kMaxCertificateEntries; ++n) {
        unsigned char header[kCertificateHeaderLength];
        if (end - at < kCertificateHeaderLength || !ReadAt(h, at, header, sizeof header)) return 0;
        uint32_t length = Little32(header);
        uint16_t revision = Little16(header + 4);
        uint16_t type = Little16(header + 6);
        if (length < kCertificateHeaderLength || length > end - at) return 0;
        if (revision != kRevision1 && revision != kRevision2) return 0;
        if (type < kFirstCertificateType || type > kLastCertificateType) return 0;
        int64_t padded = at + ((static_cast<int64_t>(length) + 7) & ~static_cast<int64_t>(7));
        if (at + length == end || padded == end) return 1;
        if (padded > end) return 0;
        at = padded;
    }
    return 0;
}

}  // namespace

int FindPeHeader(FileHandle h, int64_t* peHeader) {
    *peHeader = 0;
    unsigned char dos[kDosHeaderLength];
    if (!ReadAt(h, 0, dos, sizeof dos)) return 0;
    if (dos[0] != 'M' || dos[1] != 'Z') return 0;
    const int64_t pe = Little32(dos + kPeHeaderOffsetField);
    unsigned char signature[kPeSignatureLength];
    if (!ReadAt(h, pe, signature, sizeof signature)) return 0;
    if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0) return 0;
    *peHeader = pe;
    return 1;
}

int ReadCertificateDirectory(FileHandle h, int32_t fileSize, CertificateDirectory* directory) {
    directory->offset = 0;
    directory->size = 0;
    directory->headersEnd = 0;
    int64_t pe = 0;
    if (fileSize < kDosHeaderLength || !FindPeHeader(h, &pe)) return 0;

    // The COFF header and the optional header's magic after "PE\0\0".
    const int64_t coff = pe + kPeSignatureLength;
    unsigned char head[kCoffHeaderLength + 2];
    if (coff + static_cast<int64_t>(sizeof head) > fileSize || !ReadAt(h, coff, head, sizeof head)) return 0;
    int64_t optionalSize = Little16(head + kOptionalHeaderSizeField);
    int64_t optional = coff + kCoffHeaderLength;
    uint16_t magic = Little16(head + kCoffHeaderLength);
    int64_t directories;
    if (magic == kMagicPe32)
        directories = kDirectoriesPe32;
    else if (magic == kMagicPe32Plus)
        directories = kDirectoriesPe32Plus;
    else
        return 0;

    // The directory count before the directories, and the security entry
    // itself, must lie inside the optional header and the file.
    int64_t entry = directories + kSecurityDirectory * kDirectoryLength;
    if (entry + kDirectoryLength > optionalSize || optional + entry + kDirectoryLength > fileSize) return 0;
    unsigned char count[4];
    if (!ReadAt(h, optional + directories - 4, count, sizeof count)) return 0;
    if (Little32(count) <= kSecurityDirectory) return 0;
    unsigned char field[kDirectoryLength];
    if (!ReadAt(h, optional + entry, field, sizeof field)) return 0;
    directory->offset = Little32(field);
    directory->size = Little32(field + 4);
    directory->headersEnd = optional + optionalSize;
    return 1;
}

int32_t FindCertificateTable(FileHandle h, int32_t* tableSize) {
    *tableSize = 0;
    int32_t fileSize = FileSeekFromEnd(h, 0);
    if (fileSize < 0) return 0;
    CertificateDirectory directory;
    if (!ReadCertificateDirectory(h, fileSize, &directory)) return 0;
    // The table follows the headers, starts on an eight-byte boundary (the
    // signing tools pad the file to one) and ends exactly at the end of the
    // file.
    int64_t start = directory.offset;
    if (start < directory.headersEnd || start % 8 != 0) return 0;
    if (directory.size < kCertificateHeaderLength || start + directory.size != fileSize) return 0;
    if (!EntriesFillTable(h, start, fileSize)) return 0;
    *tableSize = static_cast<int32_t>(directory.size);
    return static_cast<int32_t>(start);
}
