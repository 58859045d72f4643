// The package's own commands, which WinMain runs instead of the
// installation when the command line asked for one (GetPackageCommand):
// its description for the help, the list of its entries, the check of
// every volume and of the manifest, the extraction into a directory of the
// user's. Each walks the set with the reader the installation uses, so
// what the check calls sound is what the installation extracts.
#include <cerrno>
#include <cstring>

#include "installset/installset.h"
#include "loader/driver.h"
#include "loader/loader.h"

using namespace platform;

namespace {

// Room for a line of output: an escaped name (four bytes a byte at most)
// beside the numbers.
const int kLineCapacity = 4 * kPathCapacity + 128;

void Write(const char* text) { WriteConsoleText(text, false); }

// The package's own errors, one line each, on standard error.
void WriteError(const char* text) {
    char program[kPathCapacity];
    if (GetModuleHostName(hInst, program, sizeof program) == 0) CopyString(program, sizeof program, "package");
    WriteConsoleText(program, true);
    WriteConsoleText(": ", true);
    WriteConsoleText(text, true);
    WriteConsoleText("\n", true);
}

// The run's failure in the words of the installation's report.
void WriteFailure(const LoaderContext* ctx) {
    char text[256];
    if (ComposeReport(ctx, text, sizeof text) == 0) return;
    // The report is written for a message box: one line here.
    for (char* c = text; *c != '\0'; ++c)
        if (*c == '\n' || *c == '\r') *c = ' ';
    WriteError(text);
}

// A name as text: a control character or a backslash as an escape, so no
// name can move the terminal's cursor or forge a line.
void AppendShownName(char* line, int capacity, const char* name) {
    static const char kHex[] = "0123456789abcdef";
    int at = static_cast<int>(std::strlen(line));
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0 && at + 5 < capacity; ++p) {
        if (*p == '\\') {
            line[at++] = '\\';
            line[at++] = '\\';
        } else if (*p < 0x20 || *p == 0x7f) {
            line[at++] = '\\';
            line[at++] = 'x';
            line[at++] = kHex[*p >> 4];
            line[at++] = kHex[*p & 15];
        } else {
            line[at++] = static_cast<char>(*p);
        }
    }
    line[at] = '\0';
}

void AppendText(char* line, int capacity, const char* text) {
    int at = static_cast<int>(std::strlen(line));
    CopyString(line + at, capacity - at, text);
}

void AppendNumber(char* line, int capacity, int64_t value) {
    char digits[24];
    int n = 0;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    AppendText(line, capacity, text);
}

// Two digits, zero-padded.
void AppendTwo(char* line, int capacity, int value) {
    char text[3] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10), '\0'};
    AppendText(line, capacity, text);
}

// A time stamp as ISO 8601 in UTC (2024-05-01T12:00:00Z).
void AppendIsoTime(char* line, int capacity, int32_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The civil date of a day count from 1970-01-01 (proleptic Gregorian).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    AppendNumber(line, capacity, year);
    AppendText(line, capacity, "-");
    AppendTwo(line, capacity, month);
    AppendText(line, capacity, "-");
    AppendTwo(line, capacity, day);
    AppendText(line, capacity, "T");
    AppendTwo(line, capacity, static_cast<int>(rest / 3600));
    AppendText(line, capacity, ":");
    AppendTwo(line, capacity, static_cast<int>(rest / 60 % 60));
    AppendText(line, capacity, ":");
    AppendTwo(line, capacity, static_cast<int>(rest % 60));
    AppendText(line, capacity, "Z");
}

// "N thing" or "N things".
void AppendCounted(char* line, int capacity, int64_t n, const char* one, const char* many) {
    AppendNumber(line, capacity, n);
    AppendText(line, capacity, " ");
    AppendText(line, capacity, n == 1 ? one : many);
}

// What a walk over the set has seen.
struct SetTotals {
    int32_t files;
    int64_t bytes;
    uint32_t requiredField;  // as stored
    int32_t manifestRecords;  // -1: no manifest
    char szVolumes[kLineCapacity];  // the volumes' file names, comma-separated
};

// The last component of a DOS path.
const char* FileNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

void NoteVolume(const LoaderContext* ctx, SetTotals* totals) {
    if (totals->szVolumes[0] != '\0') AppendText(totals->szVolumes, kLineCapacity, ", ");
    AppendShownName(totals->szVolumes, kLineCapacity, FileNameOf(ctx->szArchivePath));
}

// Passes over the data of the current file entry; with a manifest the
// data is read and its SHA-256 compared. 1, or 0 with the failure recorded.
int PassFileData(LoaderContext* ctx) {
    if (ctx->lEntrySize > ctx->lTrailerPos - FileTell(ctx->hArchive)) {
        NoteReadFault(ctx, RF_DATA_PAST_TRAILER);
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, 0);
        return 0;
    }
    if (CurrentManifest(ctx)->fPresent == 0)
        return FileSeekTo(ctx->hArchive, FileTell(ctx->hArchive) + ctx->lEntrySize) >= 0 ? 1 : 0;
    if (!ManifestDataBegin(ctx)) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, errno);
        return 0;
    }
    int error = 0;
    int32_t left = ctx->lEntrySize;
    while (left != 0) {
        if (EndOfRunRequested()) {
            ManifestDataEnd(ctx, 0, &error);
            return 0;
        }
        // Read straight into the checks' ring, where it is hashed as it is.
        uint32_t chunk = static_cast<uint32_t>(left >= kCopyChunk ? kCopyChunk : left);
        unsigned char* room = ManifestDataRoom(ctx, &chunk);
        int32_t got = room != nullptr ? FileRead(ctx->hArchive, room, chunk) : -1;
        if (got != static_cast<int32_t>(chunk)) {
            NoteReadFault(ctx, RF_DATA_CUT_SHORT);
            RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, got < 0 && room != nullptr ? errno : 0);
            ManifestDataEnd(ctx, 0, &error);
            return 0;
        }
        left -= static_cast<int32_t>(chunk);
        if (!ManifestDataAdd(ctx, chunk)) break;  // a file before this one did not match
    }
    // A check cut off by the verdict on a file before ends the walk with
    // that verdict.
    if (!ManifestDataEnd(ctx, left == 0 ? 1 : 0, &error) || (left != 0 && !ManifestDataChecked(ctx, &error))) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
        return 0;
    }
    return 1;
}

// Walks every volume and entry as the installation reads them, writing
// nothing to disk. With listEntries each entry is shown as it is read;
// with checkManifest the manifest's records and every file's data are
// compared. 1 when the set was read to its end, else 0 with the failure
// recorded in ctx (nothing recorded when the run was asked to end).
int WalkSet(LoaderContext* ctx, SetTotals* totals, bool listEntries, bool checkManifest) {
    std::memset(totals, 0, sizeof *totals);
    totals->manifestRecords = -1;
    if (!LocateSelf(ctx) || !OpenVolume(ctx)) return 0;
    NoteVolume(ctx, totals);
    if (CurrentManifest(ctx)->fPresent != 0) totals->manifestRecords = CurrentManifest(ctx)->lRecords;
    if (!checkManifest) ForgetManifest(ctx);
    const int32_t fieldOffset = FileTell(ctx->hArchive);
    if (!ReadRequiredSize(ctx)) return 0;
    totals->requiredField = static_cast<uint32_t>(ctx->lRequired);
    if (ctx->lRequired == -1) {  // a stored 0 reads as -1: the field itself tells
        unsigned char raw[4];
        const int32_t firstEntry = FileTell(ctx->hArchive);
        if (FileSeekTo(ctx->hArchive, fieldOffset) >= 0 && FileRead(ctx->hArchive, raw, 4) == 4)
            totals->requiredField = static_cast<uint32_t>(ReadLittleEndian32(raw));
        FileSeekTo(ctx->hArchive, firstEntry);
    }
    for (;;) {
        if (EndOfRunRequested()) return 0;
        int error = 0;
        if (!ReadEntryHeader(ctx, &error)) {
            RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
            return 0;
        }
        if (listEntries) {
            char line[kLineCapacity];
            line[0] = '\0';
            AppendNumber(line, kLineCapacity, ctx->nVolumes);
            AppendText(line, kLineCapacity, ctx->bEntryKind != 0 ? "\tlink\t" : "\tfile\t");
            AppendShownName(line, kLineCapacity, ctx->szEntryName);
            AppendText(line, kLineCapacity, "\t");
            AppendNumber(line, kLineCapacity, ctx->lEntrySize);
            AppendText(line, kLineCapacity, "\t");
            AppendIsoTime(line, kLineCapacity, ctx->lEntryTime);
            AppendText(line, kLineCapacity, "\n");
            Write(line);
        }
        if (ctx->bEntryKind != 0) {
            if (!FollowVolumeLink(ctx)) return 0;
            NoteVolume(ctx, totals);
            continue;
        }
        ++totals->files;
        totals->bytes += ctx->lEntrySize;
        if (!PassFileData(ctx)) return 0;
        // The file entry that ends at the trailer is the last one; so must
        // the manifest's record be.
        if (FileTell(ctx->hArchive) < ctx->lTrailerPos) continue;
        if (!ManifestComplete(ctx, &error)) {
            RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
            return 0;
        }
        return 1;
    }
}

// The totals' line: "3 files, 1200 bytes, 1 volume, required size 0 (no
// requirement)".
void AppendTotals(char* line, int capacity, const LoaderContext* ctx, const SetTotals* totals) {
    AppendCounted(line, capacity, totals->files, "file", "files");
    AppendText(line, capacity, ", ");
    AppendCounted(line, capacity, totals->bytes, "byte", "bytes");
    AppendText(line, capacity, ", ");
    AppendCounted(line, capacity, ctx->nVolumes, "volume", "volumes");
    AppendText(line, capacity, ", required size ");
    AppendNumber(line, capacity, totals->requiredField);
    if (totals->requiredField == 0)
        AppendText(line, capacity, " (no requirement)");
    else if (static_cast<int32_t>(totals->requiredField) < 0)
        AppendText(line, capacity, " (reads as negative: no requirement)");
    else
        AppendText(line, capacity, " bytes");
}

// The end of a walk: the volume closed, the reader's memory of the run
// dropped.
void EndWalk(LoaderContext* ctx) {
    if (ctx->hArchive >= 0) FileClose(ctx->hArchive);
    ctx->hArchive = -1;
    KeepExtractedFiles(ctx);
    ForgetVolumes(ctx);
}

int ShowHelp(LoaderContext* ctx) {
    char program[kPathCapacity];
    if (GetModuleHostName(hInst, program, sizeof program) == 0) CopyString(program, sizeof program, "?");
    SetTotals totals;
    const int sound = WalkSet(ctx, &totals, false, false);
    char line[kLineCapacity];
    line[0] = '\0';
    AppendShownName(line, kLineCapacity, FileNameOf(program));
    AppendText(line, kLineCapacity, ": a self-extracting installation package\n  program file:   ");
    AppendShownName(line, kLineCapacity, program);
    AppendText(line, kLineCapacity, "\n");
    Write(line);
    if (sound) {
        line[0] = '\0';
        AppendText(line, kLineCapacity, "  volumes:        ");
        AppendNumber(line, kLineCapacity, ctx->nVolumes);
        AppendText(line, kLineCapacity, " (");
        AppendText(line, kLineCapacity, totals.szVolumes);
        AppendText(line, kLineCapacity, ")\n  entries:        ");
        AppendCounted(line, kLineCapacity, totals.files, "file", "files");
        AppendText(line, kLineCapacity, ", ");
        AppendCounted(line, kLineCapacity, totals.bytes, "byte", "bytes");
        AppendText(line, kLineCapacity, "\n  setup program:  ");
        AppendShownName(line, kLineCapacity, ctx->szSetupName);
        AppendText(line, kLineCapacity, "\n");
        Write(line);
    } else {
        Write("  (the package cannot be read to its end: --check names the problem)\n");
    }
    EndWalk(ctx);
    Write("\n");
    Write(PackageOptionsText());
    return EXIT_DONE;
}

int ListEntries(LoaderContext* ctx) {
    SetTotals totals;
    const int sound = WalkSet(ctx, &totals, true, true);
    if (sound) {
        char line[kLineCapacity];
        line[0] = '\0';
        AppendTotals(line, kLineCapacity, ctx, &totals);
        AppendText(line, kLineCapacity, "\n");
        Write(line);
        if (totals.manifestRecords >= 0) {
            line[0] = '\0';
            AppendText(line, kLineCapacity, "manifest: ");
            AppendNumber(line, kLineCapacity, totals.manifestRecords);
            AppendText(line, kLineCapacity, " entries, each file with its SHA-256\n");
            Write(line);
        }
    } else {
        WriteFailure(ctx);
    }
    EndWalk(ctx);
    return sound ? EXIT_DONE : EXIT_DAMAGED;
}

int CheckSet(LoaderContext* ctx) {
    SetTotals totals;
    const int sound = WalkSet(ctx, &totals, false, true);
    if (sound) {
        if (!QuietOutput()) {
            char program[kPathCapacity];
            if (GetModuleHostName(hInst, program, sizeof program) == 0) CopyString(program, sizeof program, "?");
            char line[kLineCapacity];
            line[0] = '\0';
            AppendShownName(line, kLineCapacity, program);
            AppendText(line, kLineCapacity, ": sound: ");
            AppendTotals(line, kLineCapacity, ctx, &totals);
            AppendText(line, kLineCapacity, "\n");
            if (totals.manifestRecords >= 0) {
                AppendShownName(line, kLineCapacity, program);
                AppendText(line, kLineCapacity, ": manifest: ");
                AppendNumber(line, kLineCapacity, totals.manifestRecords);
                AppendText(line, kLineCapacity, " entries, all match\n");
            }
            Write(line);
        }
    } else {
        WriteFailure(ctx);
    }
    EndWalk(ctx);
    return sound ? EXIT_DONE : EXIT_DAMAGED;
}

// The directory to extract into: made when missing, refused when it holds
// anything. 1, or 0 after the refusal is written.
int TakeDirectory(LoaderContext* ctx, const char* directory) {
    PathStatus status;
    if (GetPathStatus(directory, &status) == 0) {
        int empty = status.isDirectory ? DirectoryIsEmpty(directory) : -1;
        const int error = status.isDirectory ? errno : ENOTDIR;  // why it cannot be used
        if (empty != 1) {
            char line[kLineCapacity];
            CopyString(line, kLineCapacity, "cannot extract into ");
            AppendShownName(line, kLineCapacity, PackageDirectoryName());
            AppendText(line, kLineCapacity, ": ");
            AppendText(line, kLineCapacity, empty == 0 ? "the directory is not empty" : ErrorText(error));
            WriteError(line);
            return 0;
        }
    } else if (MakeDirectory(directory) == 0) {
        ctx->fWorkDirMade = 1;
    } else {
        const int error = errno;
        char line[kLineCapacity];
        CopyString(line, kLineCapacity, "cannot make the directory ");
        AppendShownName(line, kLineCapacity, PackageDirectoryName());
        AppendText(line, kLineCapacity, ": ");
        AppendText(line, kLineCapacity, ErrorText(error));
        WriteError(line);
        return 0;
    }
    CopyString(ctx->szWorkDir, kPathCapacity, directory);
    return 1;
}

int ExtractInto(LoaderContext* ctx, const char* directory) {
    if (!TakeDirectory(ctx, directory)) return EXIT_NO_WORK_DIRECTORY;
    // As the installation extracts: volume 1, its required size, then one
    // step per entry. No free space is asked for: the directory is the
    // user's choice.
    if (LocateSelf(ctx) && OpenVolume(ctx) && ReadRequiredSize(ctx)) {
        while (ExtractStep(ctx)) {
        }
    }
    EndExtractProgress();
    if (ctx->hArchive >= 0) FileClose(ctx->hArchive);
    ctx->hArchive = -1;
    if (ctx->nStatus != LS_OK || EndOfRunRequested()) {
        WriteFailure(ctx);
        // What was extracted goes; so does the directory when it was made
        // here, and only then.
        if (ctx->fWorkDirMade == 0) ctx->szWorkDir[0] = '\0';
        RemoveExtractedFiles(ctx);
        return ctx->nStatus != LS_OK ? RunExitStatus(ctx) : EXIT_DAMAGED;
    }
    // The setup program can be started from there, as the installation
    // would start it.
    char setup[kPathCapacity];
    if (JoinPath(setup, kPathCapacity, ctx->szWorkDir, ctx->szSetupName) && MarkExecutable(setup) != 0) {
        char line[kLineCapacity];
        CopyString(line, kLineCapacity, "warning: the setup program cannot be made executable: ");
        AppendText(line, kLineCapacity, ErrorText(errno));
        WriteError(line);
    }
    int files = 0;
    for (ExtractedFile* node = ctx->pFiles; node != nullptr; node = node->pNext) ++files;
    EndWalk(ctx);
    if (!QuietOutput()) {
        char line[kLineCapacity];
        line[0] = '\0';
        AppendCounted(line, kLineCapacity, files, "file", "files");
        AppendText(line, kLineCapacity, " extracted; the setup program is ");
        AppendShownName(line, kLineCapacity, ctx->szSetupName);
        AppendText(line, kLineCapacity, "\n");
        Write(line);
    }
    return EXIT_DONE;
}

}  // namespace

int RunPackageCommand(LoaderContext* ctx, int command, const char* directory) {
    ctx->hArchive = -1;
    switch (command) {
        case PACKAGE_HELP:
            return ShowHelp(ctx);
        case PACKAGE_LIST:
            return ListEntries(ctx);
        case PACKAGE_CHECK:
            return CheckSet(ctx);
        case PACKAGE_EXTRACT:
            return ExtractInto(ctx, directory);
        default:
            return EXIT_USAGE;
    }
}
