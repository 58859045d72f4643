#include "tools/instset/reading.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

#include "tools/instset/codepage.h"
#include "tools/instset/host/host.h"
#include "tools/instset/manifest_check.h"
#include "tools/instset/name_rules.h"

using namespace platform;

namespace instset {
namespace {

int64_t HostFileSize(const std::string& hostPath) {
    host::FileStatus st;
    return host::StatusOf(hostPath, &st) && !st.isDirectory ? static_cast<int64_t>(st.size) : -1;
}

Problem At(const std::string& volume, int64_t offset, const std::string& what) {
    return Problem{volume, offset, what};
}

// What keeps the reader from using a volume whatever its bytes: not a
// regular file, or longer than its signed 32-bit positions reach. Empty
// when neither holds (or the volume cannot be examined).
std::string VolumeFileProblem(const std::string& volume) {
    host::FileStatus st;
    if (!host::StatusOf(volume, &st)) return std::string();
    if (st.isDirectory) return "the volume is a directory, not a regular file";
    if (!st.isRegular) return "the volume is not a regular file";
    if (st.size > INT32_MAX)
        return "the volume is " + std::to_string(st.size) +
               " bytes long; the reader takes positions as signed 32-bit numbers and can read "
               "no volume over 2147483647 bytes";
    return std::string();
}

// A stored name of the set, quoted for a message.
std::string QuotedName(const std::string& stored) {
    return "\"" + ShownName(ReadingCodePage(), stored) + "\"";
}

}  // namespace

int32_t CertificateTableOf(const char* dosPath, int32_t* size) {
    *size = 0;
    FileHandle h = FileOpenRead(dosPath);
    if (h < 0) return 0;
    int32_t start = FindCertificateTable(h, size);
    FileClose(h);
    return start;
}

Problem DescribeOpenFailure(const LoaderContext& ctx, const std::string& linkingVolume,
                            int64_t linkOffset) {
    // What the link itself gets wrong is told at the link.
    if (ctx.nReadFault == RF_LINK_PATH_TOO_LONG)
        return At(linkingVolume, linkOffset,
                  "the volume link " + Quoted(ctx.szEntryName) + " leads to a path of " +
                      std::to_string(std::strlen(ctx.szSourceDir) + 1 + std::strlen(ctx.szEntryName)) +
                      " characters, more than the 260 the loader's paths hold");
    if (ctx.nReadFault == RF_TOO_MANY_VOLUMES)
        return At(linkingVolume, linkOffset,
                  "the volume link " + Quoted(ctx.szEntryName) + " would open volume " +
                      std::to_string(kMaxVolumes + 1) + "; the loader follows at most " +
                      std::to_string(kMaxVolumes) + " volumes");
    std::string volume = HostPath(ctx.szArchivePath);
    if (ctx.nReadFault == RF_VOLUME_READ_BEFORE)
        return At(volume, 0, "a volume link leads back to this volume, which was read already");
    if (std::string problem = VolumeFileProblem(volume); !problem.empty()) return At(volume, 0, problem);

    // Volume 1 of a signed program ends where its certificate table starts.
    int32_t tableSize = 0;
    int32_t tableStart = linkingVolume.empty() ? CertificateTableOf(ctx.szArchivePath, &tableSize) : 0;
    std::string signedEnd;
    if (tableStart > 0)
        signedEnd = " before the certificate table at offset " + std::to_string(tableStart) + " (" +
                    std::to_string(tableSize) + " bytes, the file's signature)";
    int64_t size = HostFileSize(volume);
    const int64_t afterSignature = static_cast<int64_t>(ctx.lTrailerPos) + kSignatureLength;
    switch (ctx.nReadFault) {
        case RF_OPEN_FAILED:
            return At(volume, 0, std::string("cannot open the volume: ") + ErrorText(ctx.nErrno));
        case RF_WINDOW_SEEK_FAILED:
            if (tableStart > 0 && tableStart < kTrailerWindow)
                return At(volume, 0,
                          "the install set's part of the volume is " + std::to_string(tableStart) +
                              " bytes long" + signedEnd +
                              ", shorter than the 2064 bytes the trailer search needs");
            if (size >= 0 && size < kTrailerWindow)
                return At(volume, 0,
                          "the volume is " + std::to_string(size) +
                              " bytes long, shorter than the 2064 bytes the trailer search needs");
            return At(volume, 0, std::string("cannot seek to the trailer search: ") + ErrorText(ctx.nErrno));
        case RF_NO_SIGNATURE: {
            // A file that is no install set at all: said in words, without
            // the format's own names.
            const std::string notOne = linkingVolume.empty()
                                           ? "not an install set: nothing marks the end of one"
                                           : "not a volume of an install set: nothing marks the end of one";
            if (tableStart > 0)
                return At(volume, tableStart - kTrailerWindow, notOne + " in the 2064 bytes" + signedEnd);
            return At(volume, size >= kTrailerWindow ? size - kTrailerWindow : 0,
                      notOne + " in its last 2064 bytes");
        }
        case RF_TRAILER_POSITION:
            return At(volume, 0,
                      std::string("cannot take the position after the trailer signature: ") +
                          ErrorText(ctx.nErrno));
        case RF_OFFSET_CUT_SHORT:
            return At(volume, afterSignature,
                      "the first-entry offset after the signature is cut short" +
                          (signedEnd.empty() ? std::string() : " by the end of the volume" + signedEnd));
        case RF_MANIFEST_DAMAGED:
            return At(volume, CurrentManifest(&ctx)->fPresent ? CurrentManifest(&ctx)->lBodyStart : 0,
                      ManifestProblemText(ctx));
        case RF_OFFSET_UNUSABLE:
            return At(volume, afterSignature,
                      "the first-entry offset cannot be used (below 4 in the program file, or "
                      "negative)");
        default:
            return At(volume, 0, "cannot be read");
    }
}

namespace {

// The Windows loader's refusal of a file name that Windows gives to
// another file or a device: a damaged header.
Problem WindowsLoaderRefusal(const std::string& volume, int64_t offset, const std::string& name) {
    return At(volume, offset,
              "the entry name " + QuotedName(name) + " " +
                  (SetHasFolders() ? WindowsPathProblem(name) : WindowsNameProblem(name)));
}

// Why ReadEntryHeader refused the header at offset, in the words of the
// fault it left; for a Windows program, why the Windows loader's would
// have.
Problem DescribeHeaderFailure(const LoaderContext& ctx, const std::string& volume, int64_t offset,
                              Target target) {
    if (ctx.nReadFault >= RF_MANIFEST_DAMAGED && ctx.nReadFault <= RF_MANIFEST_MISSING)
        return At(volume, offset, ManifestProblemText(ctx));
    // The Windows loader refuses a plain file name that Windows gives to
    // another file or a device as soon as it has read it, before the
    // fields that follow.
    const bool plainNameRead = ctx.nReadFault == RF_NAME_RESERVED ||
                               ctx.nReadFault == RF_HEADER_CUT_AFTER_NAME || ctx.nReadFault == RF_SIZE_NEGATIVE;
    if (target == Target::Windows && plainNameRead &&
        (SetHasFolders() ? WindowsLoaderRefusesPath(ctx.szEntryName) : WindowsLoaderRefuses(ctx.szEntryName)))
        return WindowsLoaderRefusal(volume, offset, ctx.szEntryName);
    switch (ctx.nReadFault) {
        case RF_NAME_EMPTY:
            return At(volume, offset, "the entry name is empty");
        case RF_NAME_TOO_LONG:
            return At(volume, offset, "the entry name length " + std::to_string(ctx.lNameLength) + " exceeds 260 bytes");
        case RF_NAME_NOT_PLAIN:  // zero bytes and all
            return At(volume, offset,
                      "the entry name " + QuotedName(std::string(ctx.szEntryName, static_cast<size_t>(ctx.lNameLength))) +
                          (SetHasFolders() && ctx.bEntryKind != 0 && ctx.bEntryKind != kFolderEntryKind
                           ? " is not a plain file name (a separator, a colon, a zero byte, . or ..)"
                       : SetHasFolders()
                           ? " is not a relative path of plain file names joined by \\ (an empty component, "
                             "a leading or trailing \\, a / or a colon, a zero byte, . or ..)"
                           : " is not a plain file name (a separator, a colon, a zero byte, . or ..)"));
        case RF_NAME_RESERVED:
            return WindowsLoaderRefusal(volume, offset, ctx.szEntryName);
        case RF_SIZE_NEGATIVE:
            return At(volume, offset, "negative data size " + std::to_string(ctx.lEntrySize));
        case RF_FOLDER_HAS_DATA:
            return At(volume, offset, "the folder " + QuotedName(ctx.szEntryName) + " has a data size of " +
                                          std::to_string(ctx.lEntrySize) + " bytes; a folder has none");
        default:  // RF_HEADER_CUT_SHORT, RF_HEADER_CUT_AFTER_NAME
            return At(volume, offset, "the entry header is cut short by the end of the volume");
    }
}

}  // namespace

bool DosPathOf(const std::string& hostPath, std::string* dosPath, std::string* why) {
    std::string absolute;
    std::string failure;
    if (!host::AbsolutePath(hostPath, &absolute, &failure)) {
        if (why) *why = failure;
        return false;
    }
    errno = 0;
    if (host::LoaderPathOfHostPath(absolute, dosPath)) return true;
    if (why) {
        if (errno == EINVAL)
            *why = "a name in it (links followed) holds a backslash, which a loader path cannot hold";
        else if (errno == ENAMETOOLONG)
            *why = "its loader path would be longer than 260 characters";
        else
            *why = std::strerror(errno);
    }
    return false;
}

bool PrepareContext(const std::string& hostPath, LoaderContext* ctx, std::string* error) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->hArchive = -1;
    std::string dos;
    std::string why;
    if (!DosPathOf(hostPath, &dos, &why)) {
        *error = Escaped(hostPath) + ": the loader cannot name this path: " + why;
        return false;
    }
    // As the loader finds its own program file.
    LocateProgramFile(ctx, dos.c_str());
    if (ctx->szArchivePath[0] == '\0') {
        *error = Escaped(hostPath) + ": the path is too long for the loader (260 characters)";
        return false;
    }
    return true;
}

std::string HostPath(const char* dosPath) {
    std::string hostPath;
    if (dosPath[0] != '\0' && host::HostPathOfLoaderPath(dosPath, &hostPath)) return hostPath;
    return dosPath;
}

// The loader's report: it names the path as the host has it, escaped.
std::string ReportText(const LoaderContext& ctx) {
    char text[256];
    ComposeReport(&ctx, text, sizeof text);
    return text;
}

std::string RequiredSizeProblem(uint32_t field) {
    const std::string largest = "the largest usable value is " + std::to_string(kLargestUsableRequired);
    if (field == static_cast<uint32_t>(kLargestUsableRequired) + 1)
        return "the required size 2147483647 can never be met: the loader counts at most 2147483647 "
               "free bytes on a drive and needs more than the required size, so it finds room "
               "nowhere (" + largest + ")";
    if (static_cast<int32_t>(field) < 0)
        return "the required size " + std::to_string(field) + " reads as negative (" +
               std::to_string(static_cast<int32_t>(field)) +
               "): the loader checks no free space at all (0 states no requirement; " + largest + ")";
    return std::string();
}

std::string ShownProblem(const Problem& problem) {
    return Escaped(problem.volume) + ": offset " + std::to_string(problem.offset) + ": " + problem.what;
}

void ForgetRegister(LoaderContext* ctx) {
    KeepExtractedFiles(ctx);
    ForgetVolumes(ctx);
}

namespace {

// One walk over a set: the reader's record and what the walk has seen.
struct Walk {
    LoaderContext ctx;
    Target target = Target::Posix;
    Summary* summary;
    Problem* problem;
    std::string volume;               // the current volume's host name, for the messages
    std::set<std::string> namesSeen;  // as the loader compares them
    bool firstEntry = true;
    // A set with folders: the folder the last entry lay in, and every
    // folder the loader will have made (as it compares them).
    std::string folder;
    std::set<std::string> foldersMade;
};

// What one entry leaves the walk with.
enum class Step { Next, SoundEnd, Problem };

Step Fail(Walk* w, Problem problem) {
    *w->problem = std::move(problem);
    return Step::Problem;
}

// Opens volume 1 and reads its required size, noting the signature and a
// required size the loader takes but not as meant. False with the problem.
bool OpenFirstVolume(Walk* w) {
    LoaderContext& ctx = w->ctx;
    Summary* summary = w->summary;
    if (!OpenVolume(&ctx)) {
        *w->problem = DescribeOpenFailure(ctx, std::string(), 0);
        return false;
    }
    w->volume = HostPath(ctx.szArchivePath);
    if (std::string tooLarge = VolumeFileProblem(w->volume); !tooLarge.empty()) {
        *w->problem = At(w->volume, 0, tooLarge);
        return false;
    }
    summary->signatureOffset = CertificateTableOf(ctx.szArchivePath, &summary->signatureSize);
    int32_t fieldOffset = FileTell(ctx.hArchive);
    if (!ReadRequiredSize(&ctx)) {
        *w->problem = At(w->volume, fieldOffset, "the required-size field is cut short");
        return false;
    }
    summary->requiredField = static_cast<uint32_t>(ctx.lRequired);
    if (ctx.lRequired == -1) {  // a stored 0 reads as -1: look at the field itself
        unsigned char raw[4];
        FileSeekTo(ctx.hArchive, fieldOffset);
        if (FileRead(ctx.hArchive, raw, 4) == 4)
            summary->requiredField = static_cast<uint32_t>(ReadLittleEndian32(raw));
    }
    if (std::string p = RequiredSizeProblem(summary->requiredField); !p.empty())
        summary->warnings.push_back(At(w->volume, fieldOffset, p));
    return true;
}

// A volume link: the volume lies beside this one under its host name.
Step FollowLink(Walk* w, const Entry& entry) {
    LoaderContext& ctx = w->ctx;
    std::string why;
    if (!DecodeReadName(ctx.szEntryName, kPathCapacity, &why))
        return Fail(w, At(w->volume, entry.offset, "the volume link " + QuotedName(entry.name) + " " + why));
    if (!FollowVolumeLink(&ctx)) return Fail(w, DescribeOpenFailure(ctx, w->volume, entry.offset));
    w->volume = HostPath(ctx.szArchivePath);
    if (std::string p = VolumeFileProblem(w->volume); !p.empty()) return Fail(w, At(w->volume, 0, p));
    return Step::Next;
}

// In a set with folders: the folders the loader makes for this entry,
// as it makes them (installset/folders.cpp). Empty, or the problem.
std::string WalkFolders(Walk* w, const Entry& entry) {
    if (!SetHasFolders()) return std::string();
    return FolderStep(entry.name, entry.isFolder, w->target, ReadingCodePage(), &w->folder, &w->foldersMade,
                      w->namesSeen);
}

// A folder entry: made, counted; no data.
Step PassFolder(Walk* w, const Entry& entry) {
    LoaderContext& ctx = w->ctx;
    if (std::string problem = WalkFolders(w, entry); !problem.empty())
        return Fail(w, At(w->volume, entry.offset, problem));
    ++w->summary->folders;
    if (FileTell(ctx.hArchive) < ctx.lTrailerPos) return Step::Next;
    int error = 0;
    if (!ManifestComplete(&ctx, &error)) return Fail(w, At(w->volume, entry.offset, ManifestProblemText(ctx)));
    return Step::SoundEnd;
}

// A file entry: counted, and its data passed over. The one whose data
// ends at the trailer is the last.
Step PassFile(Walk* w, const Entry& entry) {
    LoaderContext& ctx = w->ctx;
    if (std::string problem = WalkFolders(w, entry); !problem.empty())
        return Fail(w, At(w->volume, entry.offset, problem));
    if (!w->namesSeen.insert(CaseKey(entry.name, w->target, ReadingCodePage())).second ||
        w->foldersMade.count(CaseKey(entry.name, w->target, ReadingCodePage())) != 0)
        return Fail(w, At(w->volume, entry.offset,
                          "the name " + QuotedName(entry.name) +
                              " is used twice (names are compared without regard to case)"));
    ++w->summary->files;
    w->summary->totalBytes += entry.extracted >= 0 ? entry.extracted : entry.size;
    if (entry.extracted >= 0) w->summary->storedBytes += entry.size;
    int64_t dataEnd = static_cast<int64_t>(FileTell(ctx.hArchive)) + entry.size;
    if (dataEnd > ctx.lTrailerPos)
        return Fail(w, At(w->volume, entry.offset,
                          "the data of " + QuotedName(entry.name) + " (" + std::to_string(entry.size) +
                              " bytes) runs past the trailer at offset " + std::to_string(ctx.lTrailerPos)));
    // With a manifest the data is read (inflated) and hashed, else passed over.
    int error = 0;
    if (!(entry.extracted >= 0 ? HashInflatedData(&ctx, entry.size, &error) : HashEntryData(&ctx, entry.size, &error)))
        return Fail(w, At(w->volume, entry.offset,
                          ctx.nReadFault == RF_MANIFEST_HASH || ctx.nReadFault == RF_MANIFEST_MISMATCH
                              ? ManifestProblemText(ctx)
                          : ctx.nReadFault == RF_STREAM_DAMAGED
                              ? "the compressed data of " + QuotedName(entry.name) +
                                    " is damaged (a stream cut short or corrupt, or not of its extracted size)"
                                                             : error == 0 ? "the volume ends inside the data of " + QuotedName(entry.name)
                                                 : "the data of " + QuotedName(entry.name) +
                                                       " cannot be read: " + ErrorText(error)));
    FileSeekTo(ctx.hArchive, static_cast<int32_t>(dataEnd));
    if (dataEnd < ctx.lTrailerPos) return Step::Next;
    // The set ends here: so must the manifest.
    if (!ManifestComplete(&ctx, &error)) return Fail(w, At(w->volume, entry.offset, ManifestProblemText(ctx)));
    return Step::SoundEnd;
}

// The entry at the current position, judged as the loader of the program
// file's platform judges it ("sound" means that loader extracts the set).
Step WalkEntry(Walk* w, const std::function<void(const Entry&)>& onEntry) {
    LoaderContext& ctx = w->ctx;
    int32_t offset = FileTell(ctx.hArchive);
    int error = 0;
    if (!ReadEntryHeader(&ctx, &error)) return Fail(w, DescribeHeaderFailure(ctx, w->volume, offset, w->target));
    const bool folder = IsFolderEntry(&ctx);
    Entry entry{ctx.nVolumes, !IsFileEntry(&ctx) && !folder, folder, ctx.szEntryName, ctx.lEntrySize,
                ctx.lEntryTime, offset};
    // A compressed file's extracted size leads its data.
    if (IsCompressedEntry(&ctx)) {
        unsigned char field[kExtractedSizeLength];
        const int32_t dataStart = FileTell(ctx.hArchive);
        if (ctx.lEntrySize < kExtractedSizeLength || !ReadExactly(ctx.hArchive, field, sizeof field, nullptr))
            return Fail(w, At(w->volume, offset,
                              "the compressed file " + QuotedName(entry.name) + " has no whole extracted size"));
        entry.extracted = ReadLittleEndian32(field);
        FileSeekTo(ctx.hArchive, dataStart);
        if (entry.extracted < 0)
            return Fail(w, At(w->volume, offset,
                              "the compressed file " + QuotedName(entry.name) + " has a negative extracted size"));
    }
    // In a set with folders, a file's or a folder's name is a path.
    const bool path = SetHasFolders() && !entry.isLink;
    // The Windows loader takes a file name that Windows gives to another
    // file or a device for a damaged header.
    if (w->target == Target::Windows &&
        (path ? WindowsLoaderRefusesPath(entry.name) : WindowsLoaderRefuses(entry.name)))
        return Fail(w, WindowsLoaderRefusal(w->volume, offset, entry.name));
    onEntry(entry);
    if (std::string rule = path ? PathNameProblem(entry.name, !entry.isFolder, w->target)
                                : NameProblem(entry.name, !entry.isLink, w->target);
        !rule.empty())
        return Fail(w, At(w->volume, offset, "the entry name " + QuotedName(entry.name) + " " + rule));
    if (std::string rule = path ? WindowsPathProblem(entry.name) : WindowsNameProblem(entry.name);
        w->target == Target::Posix && !rule.empty())
        w->summary->windowsNotes.push_back(
            At(w->volume, offset, "the entry name " + QuotedName(entry.name) + " " + rule));
    if (w->firstEntry && (entry.isLink || entry.isFolder))
        return Fail(w, At(w->volume, offset,
                          std::string("the first entry is a ") + (entry.isLink ? "volume link" : "folder") +
                              "; it must be the setup program"));
    w->firstEntry = false;
    return entry.isLink ? FollowLink(w, entry) : entry.isFolder ? PassFolder(w, entry) : PassFile(w, entry);
}

}  // namespace

bool WalkInstallSet(const std::string& hostPath, const std::function<void(const Entry&)>& onEntry,
                    Summary* summary, Problem* problem, bool checkManifest) {
    Walk w;
    w.summary = summary;
    w.problem = problem;
    std::string error;
    if (!PrepareContext(hostPath, &w.ctx, &error)) {
        *problem = At(hostPath, 0, error);
        return false;
    }
    // The rules of the loader this program file is for. One that cannot
    // be read is reported by the open below.
    bool windows = false;
    std::string unread;
    IsWindowsProgram(hostPath, &windows, &unread);
    w.target = windows ? Target::Windows : Target::Posix;
    summary->target = w.target;

    Step step = Step::Problem;
    if (OpenFirstVolume(&w)) {
        summary->manifestRecords = CurrentManifest(&w.ctx)->fPresent ? CurrentManifest(&w.ctx)->lRecords : -1;
        if (!checkManifest) ForgetManifest(&w.ctx);
        do {
            step = WalkEntry(&w, onEntry);
        } while (step == Step::Next);
    }
    summary->volumes = w.ctx.nVolumes;
    if (w.ctx.hArchive >= 0) FileClose(w.ctx.hArchive);
    ForgetRegister(&w.ctx);
    return step == Step::SoundEnd;
}

}  // namespace instset
