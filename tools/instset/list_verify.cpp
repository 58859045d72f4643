// instset list and instset verify: one walk over every volume and entry,
// writing nothing.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/instset/codepage.h"
#include "tools/instset/commands.h"
#include "tools/instset/name_rules.h"
#include "tools/instset/reading.h"

using namespace platform;

namespace {

// Printed by ParseSetArgument: on standard output for --help, on standard error after a wrong
// command line. The columns and exit code promised here are those of RunList, so the two change
// together.
const char kListUsage[] =
    "usage: instset list SET\n"
    "\n"
    "Shows one line per entry in install-set order: volume, kind (file or\n"
    "link), name, data size, time stamp (UTC); then the number of files,\n"
    "their total size, the volumes and the required size, and a line on\n"
    "volume 1's signature when it carries one, and one on its manifest (the\n"
    "SHA-256 of every file, written by create) when it has one. Further volumes are read from\n"
    "SET's directory. The columns are separated by tabs. Where the set cannot\n"
    "be read to its end, the entries read before the problem are shown, the\n"
    "problem follows on standard error, and there is no summary (exit 1).\n"
    "\n"
    "Names (and the paths of volumes) are shown as text, here and in every\n"
    "message: a control character as \\e \\n \\t \\r \\a or \\xNN, a backslash as\n"
    "\\\\, a byte that is no UTF-8 once the name is decoded as \\xNN.\n"
    "\n"
    "  --codepage CP   the code page of the names: by default 1252 when SET\n"
    "                  is a Windows program, else UTF-8 (as create chose)\n";

// The promises on warnings, the manifest line and the exit code are kept by RunVerify and
// PrintWarnings; a change to their output belongs here too.
const char kVerifyUsage[] =
    "usage: instset verify SET\n"
    "\n"
    "Reads every volume and entry of the install set without writing\n"
    "anything. Exits 0 with a summary when the loader of SET's platform can\n"
    "extract it (every name one that create accepts for that stub), else 1\n"
    "naming the first problem with the volume and the byte offset. A Windows\n"
    "program is held to the Windows loader's rules; any other SET to the\n"
    "POSIX loader's, with a warning for each name that Windows could not\n"
    "create (a device name such as aux.c, a trailing dot or blank, a control\n"
    "character, one of < > \" |). A signed volume 1 (a certificate table at\n"
    "its end) is read up to its certificate table, and the summary gives the\n"
    "table's size; the signature itself is not checked. When volume 1 carries\n"
    "a manifest, every entry must be its record and every file's data must\n"
    "have its SHA-256: verify then says \"manifest: N entries, all match\", or\n"
    "names the first entry that does not. Names are shown as\n"
    "list shows them (instset list --help).\n"
    "\n"
    "A required size that the loader reads but that cannot work as meant\n"
    "gets a warning, and the set is still sound: 2147483647, which no drive\n"
    "passes (the loader counts at most 2147483647 free bytes and needs more\n"
    "than the required size), and 2147483648 or more, which reads as\n"
    "negative and skips the check. 0 states no requirement.\n"
    "\n"
    "  --codepage CP   the code page of the names, as for list\n";

// An int32_t reaches only from 1901 to 2038, so the year has four digits and the text takes 20
// characters and a NUL. Should the conversion fail, the bare number of seconds is shown.
std::string IsoTime(int32_t seconds) {
    time_t t = seconds;
    struct tm utc;
    char text[32];
    if (gmtime_r(&t, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return std::to_string(seconds);
    return text;
}

std::string RequiredText(uint32_t field) {
    if (field == 0) return "0 (no requirement)";
    // Tested before the upper limit, because such a field would pass that comparison as well:
    // 2147483648 turns into the lowest int32_t and is reported as negative, not as too large.
    if (static_cast<int32_t>(field) < 0)
        return std::to_string(field) + " (reads as negative: no requirement)";
    if (field > static_cast<uint32_t>(instset::kLargestUsableRequired))
        return std::to_string(field) + " bytes (more than any drive can show the loader)";
    return std::to_string(field) + " bytes";
}

// The command running, for the prefix of its messages ("instset list:").
const char* gCommand = "list";

// "N volume" or "N volumes".
std::string Counted(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Parses "SET" with --help and --codepage (which it puts in effect);
// returns 0 to go on, -1 after the help, else the exit code.
int ParseSetArgument(int argc, char** argv, const char* usage, const char** set) {
    *set = nullptr;
    std::string codePage;
    std::string why;
    if (!instset::TakeCodePageOption(&argc, argv, &codePage, &why)) return ReportUsageError(gCommand, why);
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return -1;
        }
        if (argv[i][0] == '-' && *set == nullptr)
            return ReportUsageError(gCommand, std::string("unknown option \"") + argv[i] + "\"");
        if (argv[i][0] == '-' || *set != nullptr)
            return ReportUsageError(gCommand, std::string("unexpected argument \"") + argv[i] + "\"");
        *set = argv[i];
    }
    if (*set == nullptr) return ReportUsageError(gCommand, "SET is missing: name the install set's program file");
    if (!instset::UseCodePageOf(*set, codePage, &why)) {
        std::fprintf(stderr, "instset %s: %s\n", gCommand, why.c_str());
        return 1;
    }
    return 0;
}

// The command's exit code once standard output is flushed: 1 with a
// message when the output could not be written (a full disk, for one).
int FinishOutput(int code) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
    std::fprintf(stderr, "instset %s: cannot write the output: %s\n", gCommand,
                 errno != 0 ? std::strerror(errno) : "write error");
    return 1;
}

// The note on a signed volume 1; empty when it carries no signature.
std::string SignatureText(const instset::Summary& summary) {
    // An offset of 0 or less stands for no signature; callers then print no line at all.
    if (summary.signatureOffset <= 0) return std::string();
    return "volume 1 is signed: a certificate table of " + std::to_string(summary.signatureSize) +
           " bytes at offset " + std::to_string(summary.signatureOffset) + " follows the install set";
}

void PrintProblem(const instset::Problem& problem) {
    std::fprintf(stderr, "instset %s: %s\n", gCommand, instset::ShownProblem(problem).c_str());
}

// What the loader takes, but not as meant; then the names of a set for the
// POSIX loader that Windows could not create.
void PrintWarnings(const instset::Summary& summary) {
    for (const instset::Problem& warning : summary.warnings)
        std::fprintf(stderr, "instset %s: warning: %s\n", gCommand, instset::ShownProblem(warning).c_str());
    for (const instset::Problem& note : summary.windowsNotes)
        std::fprintf(stderr,
                     "instset %s: warning: %s (the POSIX loader extracts it; the set would not extract "
                     "on Windows)\n",
                     gCommand, instset::ShownProblem(note).c_str());
}

// ", N empty folders" after the count of files, for a set that has them.
std::string FolderCount(const instset::Summary& summary) {
    if (summary.folders == 0) return std::string();
    return ", " + std::to_string(summary.folders) + " empty folder" + (summary.folders == 1 ? "" : "s");
}

// " (compressed files in N bytes)" after the total, for a set that has them.
std::string CompressedText(const instset::Summary& summary) {
    if (summary.storedBytes == 0) return std::string();
    return " (compressed files stored in " + std::to_string(summary.storedBytes) + " bytes)";
}

// A name as list shows it: in a set with folders a file's or a folder's
// components shown one by one, joined by the separator as it stands.
std::string ShownEntryName(const instset::Entry& e) {
    if (!SetHasFolders() || e.isLink) return instset::ShownName(instset::ReadingCodePage(), e.name);
    std::string shown;
    for (const std::string& component : instset::PathComponents(e.name)) {
        if (!shown.empty()) shown += '\\';
        shown += instset::ShownName(instset::ReadingCodePage(), component);
    }
    return shown;
}

}  // namespace

int RunList(int argc, char** argv) {
    gCommand = "list";
    const char* set;
    if (int code = ParseSetArgument(argc, argv, kListUsage, &set)) return code < 0 ? 0 : code;
    instset::Summary summary;
    instset::Problem problem;
    bool sound = instset::WalkInstallSet(
        set,
        [](const instset::Entry& e) {
            // A compressed file: its extracted size, and after the time
            // stamp the size its data takes in the set.
            std::printf("%d\t%s\t%s\t%d\t%s%s\n", e.volume, e.isLink ? "link" : e.isFolder ? "folder" : "file",
                        ShownEntryName(e).c_str(), e.extracted >= 0 ? e.extracted : e.size,
                        IsoTime(e.time).c_str(),
                        e.extracted >= 0 ? ("\tcompressed " + std::to_string(e.size)).c_str() : "");
        },
        &summary, &problem);
    // The totals of a set read to its end only: of one that cannot be read
    // nothing is shown but the entries read before the problem.
    if (sound) {
        std::printf("%d files%s, %lld bytes%s, %s, required size %s\n", summary.files,
                    FolderCount(summary).c_str(), static_cast<long long>(summary.totalBytes),
                    CompressedText(summary).c_str(), Counted(summary.volumes, "volume", "volumes").c_str(),
                    RequiredText(summary.requiredField).c_str());
        if (summary.manifestRecords >= 0)
            std::printf("manifest: %d entries, each file with its SHA-256\n", summary.manifestRecords);
        if (std::string note = SignatureText(summary); !note.empty()) std::printf("%s\n", note.c_str());
    }
    int code = FinishOutput(0);
    if (!sound) {
        PrintProblem(problem);
        return 1;
    }
    return code;
}

int RunVerify(int argc, char** argv) {
    gCommand = "verify";
    const char* set;
    if (int code = ParseSetArgument(argc, argv, kVerifyUsage, &set)) return code < 0 ? 0 : code;
    instset::Summary summary;
    instset::Problem problem;
    const bool sound = instset::WalkInstallSet(set, [](const instset::Entry&) {}, &summary, &problem);
    PrintWarnings(summary);
    if (!sound) {
        PrintProblem(problem);
        return 1;
    }
    const std::string shownSet = instset::Escaped(set);
    std::printf("%s: sound: %d files%s, %lld bytes, %s, required size %s\n", shownSet.c_str(),
                summary.files, FolderCount(summary).c_str(), static_cast<long long>(summary.totalBytes),
                Counted(summary.volumes, "volume", "volumes").c_str(),
                RequiredText(summary.requiredField).c_str());
    if (summary.manifestRecords >= 0)
        std::printf("%s: manifest: %d entries, all match\n", shownSet.c_str(), summary.manifestRecords);
    if (std::string note = SignatureText(summary); !note.empty())
        std::printf("%s: %s\n", shownSet.c_str(), note.c_str());
    return FinishOutput(0);
}
