// instset extract: the loader's extraction, into a directory of the user's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/instset/codepage.h"
#include "tools/instset/commands.h"
#include "tools/instset/host/end_signals.h"
#include "tools/instset/host/host.h"
#include "tools/instset/name_rules.h"
#include "tools/instset/reading.h"

using namespace platform;

namespace {

const char kUsage[] =
    "usage: instset extract SET -C DIR [--codepage CP]\n"
    "\n"
    "Extracts every file of the install set into the existing directory DIR\n"
    "exactly as the loader of SET's platform does, each with its time stamp:\n"
    "a Windows program's set as the Windows loader, which takes a file entry\n"
    "named like a device (aux.c) or ending in a dot or blank for a damaged\n"
    "header; any other as the POSIX loader, which extracts such names. On a\n"
    "failure or an interrupt it removes the files it extracted (DIR stays)\n"
    "and exits non-zero, showing the loader's report for a failure. Where the\n"
    "loader extracts a set that verify rejects, a warning names the problem.\n"
    "Names in the messages are shown as list shows them.\n"
    "\n"
    "The files get their names in UTF-8, decoded from the code page of the\n"
    "package: by default 1252 when SET is a Windows program, else UTF-8 (as\n"
    "create chose); --codepage CP names another.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "instset extract: %s\n", message.c_str());
    return 1;
}

// ------------------------------------------------------------ interrupts
//
// One step copies a whole file, which may take long. To end it at once the
// handler asks the run to end through the platform, as an ending signal
// ends the loader's: the copy stops within a chunk, and the run ends
// through the interrupt path, which removes what was extracted.
volatile int gInterrupt = 0;  // the signal that came, 0 for none

extern "C" void StopExtraction(int signal) {
    if (gInterrupt == 0) gInterrupt = signal;
    platform::RequestEndOfRun();
}

// Catches the end signals for its lifetime; one that was ignored when the
// command started (nohup) stays ignored.
class InterruptGuard {
public:
    InterruptGuard() { instset::host::CatchEndSignals(StopExtraction); }
    ~InterruptGuard() { Restore(); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Holds the signals off; true when one came before. From here on a
    // signal is no longer handled here: Restore hands it to the action the
    // command found.
    bool Settle() {
        instset::host::BlockEndSignals();
        blocked_ = true;
        return gInterrupt != 0;
    }

    void Restore() {
        if (restored_) return;
        restored_ = true;
        instset::host::RestoreEndSignals();
        if (blocked_) instset::host::UnblockEndSignals();
    }

private:
    bool blocked_ = false;
    bool restored_ = false;
};

// Ends the process as the signal would have, after the cleanup.
[[noreturn]] void DieOf(int signal) { instset::host::DieOfEndSignal(signal); }

// The loader's extraction step, with the stored name turned into its host
// name between reading the header and the rest of the step: a Windows
// package's names are in its code page, the files here are named in UTF-8.
// For a Windows package the header is read as the Windows loader reads
// it: a file name that Windows gives to another file or a device makes it
// a damaged header.
int ExtractStepWithHostNames(LoaderContext* ctx, instset::Target target) {
    int error = 0;
    if (!ReadEntryHeader(ctx, &error) ||
        (target == instset::Target::Windows && instset::WindowsLoaderRefuses(ctx->szEntryName))) {
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, error);
        return 0;
    }
    std::string why;
    const std::string stored = ctx->szEntryName;
    if (!instset::DecodeReadName(ctx->szEntryName, kPathCapacity, &why)) {
        std::fprintf(stderr, "instset extract: %s: the entry name \"%s\" %s\n",
                     instset::Escaped(instset::HostPath(ctx->szArchivePath)).c_str(),
                     instset::ShownName(instset::ReadingCodePage(), stored).c_str(), why.c_str());
        RecordFileFailure(ctx, LS_ERR_READ, ctx->szArchivePath, EILSEQ);
        return 0;
    }
    return ExtractEntry(ctx);
}

// Where verify finds the set at fault, as a line after `prefix`; nothing
// for a set it calls sound.
// checkManifest: check the manifest again (not after an extraction that
// checked it, records and data).
void TellWhereVerifyRejects(const char* set, const char* prefix, const char* suffix, bool checkManifest = true) {
    instset::Summary summary;
    instset::Problem problem;
    if (instset::WalkInstallSet(set, [](const instset::Entry&) {}, &summary, &problem, checkManifest)) return;
    std::fprintf(stderr, "instset extract: %s%s%s\n", prefix, instset::ShownProblem(problem).c_str(), suffix);
}

}  // namespace

int RunExtract(int argc, char** argv) {
    std::string codePage;
    std::string why;
    if (!instset::TakeCodePageOption(&argc, argv, &codePage, &why)) return ReportUsageError("extract", why);
    const char* set = nullptr;
    const char* dir = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-C") == 0 && i + 1 < argc && dir == nullptr) {
            dir = argv[++i];
        } else if (argv[i][0] != '-' && set == nullptr) {
            set = argv[i];
        } else if (std::strcmp(argv[i], "-C") == 0 && dir == nullptr) {
            return ReportUsageError("extract", "-C needs a directory");
        } else if (argv[i][0] == '-' && std::strcmp(argv[i], "-C") != 0) {
            return ReportUsageError("extract", std::string("unknown option \"") + argv[i] + "\"");
        } else {
            return ReportUsageError("extract", std::string("unexpected argument \"") + argv[i] + "\"");
        }
    }
    if (set == nullptr) return ReportUsageError("extract", "SET is missing: name the install set's program file");
    if (dir == nullptr) return ReportUsageError("extract", "-C DIR is missing: name the directory to extract into");
    instset::host::FileStatus st;
    if (!instset::host::StatusOf(dir, &st) || !st.isDirectory)
        return Fail(std::string(dir) + ": not an existing directory");

    if (!instset::UseCodePageOf(set, codePage, &why)) return Fail(why);
    bool windows = false;
    std::string unread;  // reported by the open below
    instset::IsWindowsProgram(set, &windows, &unread);
    const instset::Target target = windows ? instset::Target::Windows : instset::Target::Posix;
    LoaderContext ctx;
    std::string error;
    if (!instset::PrepareContext(set, &ctx, &error)) return Fail(error);
    std::string dosDir;
    if (!instset::DosPathOf(dir, &dosDir, &why))
        return Fail(std::string(dir) + ": the loader cannot name this directory: " + why);
    if (!CopyString(ctx.szWorkDir, kPathCapacity, dosDir.c_str()))
        return Fail(std::string(dir) + ": the loader cannot name this directory: its loader path "
                                       "would be longer than 260 characters");

    // As the loader: open volume 1, read the required size, then one step
    // per entry.
    InterruptGuard guard;
    if (gInterrupt == 0 && OpenVolume(&ctx) && ReadRequiredSize(&ctx)) {
        while (gInterrupt == 0 && ExtractStepWithHostNames(&ctx, target)) {
        }
    }
    const bool interrupted = guard.Settle();
    if (ctx.hArchive >= 0) FileClose(ctx.hArchive);
    ctx.hArchive = -1;

    if (interrupted || ctx.nStatus != LS_OK) {
        if (!interrupted) {
            std::fputs(instset::ReportText(ctx).c_str(), stderr);
            // A damaged set: the loader's report names the volume, verify
            // says what is wrong with it.
            if (ctx.nStatus == LS_ERR_READ) TellWhereVerifyRejects(set, "", "");
        }
        // The files go; the directory was the user's and stays.
        ctx.szWorkDir[0] = '\0';
        RemoveExtractedFiles(&ctx);
        if (interrupted) {
            int signal = gInterrupt;
            std::fprintf(stderr, "instset extract: interrupted (%s); the files extracted are removed\n",
                         instset::host::EndSignalName(signal).c_str());
            DieOf(signal);
        }
        return 1;
    }
    guard.Restore();
    int files = 0;
    int folders = 0;
    for (ExtractedFile* node = ctx.pFiles; node != nullptr; node = node->pNext) ++(node->fFolder ? folders : files);
    instset::ForgetRegister(&ctx);
    // What verify rejects although the loader extracts it (a link as the
    // first entry, a name Windows would refuse).
    TellWhereVerifyRejects(set, "warning: ", " (verify rejects this set)", false);
    if (folders > 0)
        std::printf("extracted %d files and %d folder%s into %s\n", files, folders, folders == 1 ? "" : "s", dir);
    else
        std::printf("extracted %d files into %s\n", files, dir);
    return 0;
}
