// instset create: the command line. Planning is in set_plan, writing in
// set_writer.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "tools/instset/codepage.h"
#include "tools/instset/host/host.h"
#include "tools/instset/commands.h"
#include "tools/instset/reading.h"
#include "tools/instset/set_plan.h"
#include "tools/instset/set_writer.h"
#include "tools/instset/stub_target.h"

using namespace platform;

namespace {

using instset_create::FileArgument;
using instset_create::Refusal;
using instset_create::SetPlan;
using instset_create::SetRequest;
using instset_create::SetWriter;

const char kUsage[] =
    "usage: instset create -o OUT --target linux|windows [options] SETUP [FILE|DIR...]\n"
    "       instset create -o OUT --stub PROGRAM [options] SETUP [FILE|DIR...]\n"
    "\n"
    "Writes the program file OUT: the stub's bytes with the install set\n"
    "appended. SETUP becomes the first entry, the program the loader starts;\n"
    "the FILEs follow in the order given. An argument NAME=PATH stores PATH\n"
    "under the entry name NAME; otherwise the entry takes the file's own\n"
    "name (an argument whose part before '=' holds a '/', or on Windows a\n"
    "'\\', is a path as it stands: ./a=b stores the file a=b).\n"
    "\n"
    "A DIR is walked: its files and folders, in byte order of their names,\n"
    "are stored under its own name (product holding BIN/TOOL.EXE becomes\n"
    "product\\BIN\\TOOL.EXE), NAME=DIR under NAME, .=DIR at the top of the work\n"
    "directory; an empty folder is an entry of its own. A link on the command\n"
    "line is followed, as cp follows it; one inside a walked directory is\n"
    "refused unless --dereference is given. A NAME may hold \\ to put a file\n"
    "in a folder. Such a set has folders: it carries the manifest, and a\n"
    "loader that does not know folders refuses it as a damaged package.\n"
    "\n"
    "  -o, --output OUT       the program file to write (volume 1)\n"
    "  --target linux|windows the stub installed with instset for that system:\n"
    "                         loader (linux) or loader.exe (windows), looked\n"
    "                         for in ../lib/" INSTSET_PACKAGE "/ from the directory of\n"
    "                         instset's own program file, and in a build tree\n"
    "                         in bin/ or win32/bin/ of the build directory\n"
    "  --stub PROGRAM         the program image at its start (a loader); there\n"
    "                         is no default: give --target or --stub\n"
    "  --volume-size SIZE     split the set into volumes of at most SIZE bytes\n"
    "                         (suffix k, M or G for 1024, 1024^2, 1024^3; 2064\n"
    "                         to 2147483647); further volumes lie beside OUT\n"
    "                         with the extension .V02, .V03, ...\n"
    "  --required auto|BYTES  the free bytes the installation needs, which the\n"
    "                         loader checks for: BYTES is 0 (no requirement)\n"
    "                         to 2147483646. The loader counts at most\n"
    "                         2147483647 free bytes on a drive and needs more\n"
    "                         than this, so it can check for no more than\n"
    "                         about 2 GiB. auto (the default) is every file\n"
    "                         rounded up to 4096 bytes, plus 4096; more than\n"
    "                         2147483646 is cut to it, with a warning\n"
    "  --mtime SECONDS        the time stamp of every entry, in seconds since\n"
    "                         1970 (signed 32-bit); without it\n"
    "                         SOURCE_DATE_EPOCH, if set, else each file's\n"
    "                         modification time\n"
    "  --codepage CP          the code page of the entry names for a Windows\n"
    "                         stub: 1252 (the default), 1250 to 1258, 874, 437,\n"
    "                         850, 852, 866 or utf-8; a POSIX stub's names are\n"
    "                         UTF-8. A name the code page cannot hold is refused\n"
    "  --no-manifest          leave out the manifest: by default volume 1\n"
    "                         records every entry with the SHA-256 of each\n"
    "                         file, which the loader, verify and extract check\n"
    "  --compress             store each file deflated (zlib) where that makes it\n"
    "                         smaller; the loader inflates it as it extracts\n"
    "  --dereference          store what a link inside a walked directory leads\n"
    "                         to (a file, or a directory walked in its turn)\n"
    "  --force                replace existing output files\n"
    "  -h, --help             show this text\n"
    "\n"
    "Names (entry names and OUT's own) follow the rules of the stub's loader.\n"
    "Every loader needs a plain file name (no \\ / : or zero byte, not . or\n"
    ".., at most 260 bytes). For a Windows (PE) stub, a name Windows cannot\n"
    "create as it is given is refused too: one with a control character or\n"
    "one of < > \" | ? *, a device name (CON, PRN, AUX, NUL, COM1 to COM9,\n"
    "LPT1 to LPT9, also before a dot: aux.c), one ending in a dot or a blank.\n"
    "For any other stub (the POSIX loader) only ? and * are, which its paths\n"
    "take for wildcards; the names only Windows refuses are taken, each with\n"
    "a warning that the package would not extract on Windows. The messages\n"
    "show names and paths as instset list shows names: a control character\n"
    "as \\e \\n \\t \\r \\a or \\xNN, a backslash as \\\\, a byte that is no UTF-8\n"
    "as \\xNN.\n"
    "\n"
    "The POSIX loader starts SETUP without a shell. For a stub that is no\n"
    "Windows program, a warning tells when Linux cannot start SETUP so: when\n"
    "it is neither an ELF program nor a script starting with \"#!\", or when\n"
    "its first line ends in a carriage return (CRLF line ends: the kernel\n"
    "would look for the interpreter \"/bin/sh\\r\").\n"
    "\n"
    "Nothing is written unless the whole set can be: every volume goes to a\n"
    "temporary file beside OUT first and is renamed into place at the end.\n";

// A wrong call: exit code 2, usage on standard error.
struct UsageError {
    // Printed between "instset create: " and the usage text. The struct has no std::exception
    // base, so a handler for std::exception does not catch it.
    std::string message;
};

// Reads the whole text as a decimal number: "-5" is taken, while "+5", " 5", "5x" and a number
// beyond 64 bits fail. The check of ptr against end is what refuses trailing characters, since
// from_chars stops at the first one without an error. On failure *value keeps what it held.
bool ParseInteger(const std::string& text, int64_t* value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Shared by --mtime and SOURCE_DATE_EPOCH; `what` names the source in the message. The number is
// read as 64 bits first, so that 2147483648 is reported as out of range rather than wrapping to a
// negative time. Negative values, before 1970, are accepted.
int32_t ParseTime(const std::string& text, const std::string& what) {
    int64_t value = 0;
    if (!ParseInteger(text, &value))
        throw UsageError{what + " \"" + text + "\" is not a whole number of seconds"};
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw UsageError{what + " " + text +
                         " does not fit a signed 32-bit count of seconds (-2147483648 to "
                         "2147483647)"};
    return static_cast<int32_t>(value);
}

// Splits off one optional suffix letter and multiplies: "3k" gives 3 * 1024 = 3072. "2k" gives
// 2048 and is refused as below 2064, and "2G" gives 2147483648, one above the upper limit. A
// suffix alone leaves no digits and is refused too.
uint64_t ParseVolumeSize(const std::string& text) {
    std::string digits = text;
    uint64_t unit = 1;
    if (!digits.empty()) {
        switch (digits.back()) {
            case 'k':
            case 'K':
                unit = 1u << 10;
                break;
            case 'm':
            case 'M':
                unit = 1u << 20;
                break;
            case 'g':
            case 'G':
                unit = 1u << 30;
                break;
            default:
                break;
        }
        if (unit != 1) digits.pop_back();
    }
    int64_t value = 0;
    bool ok = ParseInteger(digits, &value) && value > 0;
    uint64_t size = ok ? static_cast<uint64_t>(value) * unit : 0;
    // The division catches a product that wrapped in 64 bits. 17179869185G is (2^34 + 1) * 2^30,
    // which wraps to 2^30 and would pass the range check; dividing by the unit gives 1, not
    // 17179869185. When the number did not parse, !ok ends the test first.
    if (!ok || size / unit != static_cast<uint64_t>(value) || size < 2064 || size > 0x7FFFFFFFu)
        throw UsageError{"--volume-size \"" + text +
                         "\" must be a size from 2064 to 2147483647 bytes"};
    return size;
}

// Takes the BYTES form only; the caller handles "auto". The three checks go from malformed to too
// large for the field to too large to be met, so that each gets its own explanation.
int32_t ParseRequired(const std::string& text) {
    const std::string largest =
        "the largest usable value is " + std::to_string(instset::kLargestUsableRequired);
    int64_t value = 0;
    // Digits only, so a sign is refused here although ParseInteger would take a minus. After this
    // check ParseInteger can fail only because the number exceeds 64 bits, which the next test
    // reports as not fitting the field.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits)
        throw UsageError{"--required \"" + text +
                         "\" must be auto or a count of bytes from 0 (no requirement) to " +
                         std::to_string(instset::kLargestUsableRequired)};
    if (!ParseInteger(text, &value) || value > std::numeric_limits<int32_t>::max())
        throw UsageError{"--required " + text +
                         " does not fit the field: the loader reads a value of 2147483648 or more "
                         "as negative, which it takes for no requirement (" + largest + ")"};
    if (value > instset::kLargestUsableRequired)
        throw UsageError{"--required " + text +
                         " can never be met: the loader counts at most 2147483647 free bytes on a "
                         "drive and needs more than the required size (" + largest + ")"};
    return static_cast<int32_t>(value);
}

// Splits at the first '=' only: "a=b=c" is the file b=c under the name a. An empty name in the
// result means that none was given. "=x" has nothing before the '=' and is therefore a path as a
// whole.
FileArgument ParseFileArgument(const std::string& text) {
    size_t eq = text.find('=');
    // With no separator find_first_of returns npos, which is greater than any position, so "a=b"
    // splits as well. "a=b/c" splits because its separator comes after the '='; "./a=b" has one at
    // position 1, before the '=' at 3, and stays a path.
    if (eq != std::string::npos && eq > 0 && text.find_first_of(instset::host::kPathSeparators) > eq) {
        if (eq + 1 == text.size())
            throw UsageError{"\"" + instset::Escaped(text) + "\" names no file after '='"};
        return FileArgument{text.substr(0, eq), text.substr(eq + 1)};
    }
    return FileArgument{"", text};
}

struct Options {
    SetRequest request;
    std::string target;  // empty: --stub gave the stub
    bool force = false;
    bool help = false;
};

Options ParseArguments(int argc, char** argv) {
    Options options;
    bool haveOutput = false;
    bool haveStub = false;
    bool onlyFiles = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            options.request.files.push_back(ParseFileArgument(arg));
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        auto takeValue = [&]() {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw UsageError{name + " needs a value"};
            return std::string(argv[++i]);
        };
        if (name == "-h" || name == "--help") {
            options.help = true;
        } else if (name == "-o" || name == "--output") {
            if (haveOutput) throw UsageError{"the output is given twice"};
            options.request.output = std::filesystem::u8path(takeValue());
            haveOutput = true;
        } else if (name == "--stub") {
            if (haveStub) throw UsageError{"the stub is given twice"};
            options.request.stubPath = takeValue();
            haveStub = true;
        } else if (name == "--target") {
            if (!options.target.empty()) throw UsageError{"the target is given twice"};
            options.target = takeValue();
            if (!instset::IsTarget(options.target))
                throw UsageError{"--target \"" + instset::Escaped(options.target) + "\" is none of " +
                                 instset::kTargetNames};
        } else if (name == "--volume-size") {
            options.request.volumeSize = ParseVolumeSize(takeValue());
        } else if (name == "--required") {
            std::string v = takeValue();
            if (v == "auto")
                options.request.required.reset();
            else
                options.request.required = ParseRequired(v);
        } else if (name == "--mtime") {
            options.request.time = ParseTime(takeValue(), "--mtime");
        } else if (name == "--codepage") {
            std::string v = takeValue();
            instset::CodePage codePage;
            std::string why;
            if (!instset::ParseCodePage(v, &codePage, &why)) throw UsageError{why};
            if (!options.request.codePage.empty()) throw UsageError{"the code page is given twice"};
            options.request.codePage = v;
        } else if (name == "--no-manifest" && !inlineValue) {
            options.request.manifest = false;
        } else if (name == "--compress" && !inlineValue) {
            options.request.compress = true;
        } else if (name == "--dereference" && !inlineValue) {
            options.request.dereference = true;
        } else if (name == "--force" && !inlineValue) {
            options.force = true;
        } else {
            throw UsageError{"unknown option \"" + arg + "\""};
        }
    }
    if (options.help) return options;
    if (!haveOutput) throw UsageError{"no output: give -o OUT"};
    if (options.request.output.filename().empty() || options.request.output.filename() == "." ||
        options.request.output.filename() == "..")
        throw UsageError{"the output \"" + instset::Escaped(options.request.output.u8string()) +
                         "\" names no file"};
    if (haveStub && !options.target.empty())
        throw UsageError{"--target and --stub both name the stub: give one of them"};
    if (!haveStub && options.target.empty())
        throw UsageError{"no stub program: give --target linux|windows or --stub PROGRAM"};
    if (haveStub && options.request.stubPath.empty()) throw UsageError{"the stub program is an empty path"};
    if (options.request.files.empty()) throw UsageError{"no setup program: give SETUP"};
    return options;
}

// The installed stub of --target, or a refusal naming every place looked in.
void FindStubOfTarget(const std::string& target, SetRequest* request) {
    const std::string self = instset::OwnProgramPath();
    if (self.empty())
        throw Refusal("cannot find the " + target +
                      " stub: /proc/self/exe does not tell where instset lies; give --stub PROGRAM");
    const std::vector<std::string> places = instset::TargetStubPlaces(target, self);
    request->stubPath = instset::FindTargetStub(places);
    if (!request->stubPath.empty()) return;
    std::string looked;
    for (size_t i = 0; i < places.size(); ++i) {
        // Joins the places as a sentence: of three, the second follows ", " and the third " and ";
        // of two, the second follows " and ".
        if (i > 0) looked += i + 1 == places.size() ? " and " : ", ";
        looked += "\"" + instset::Escaped(places[i]) + "\"";
    }
    throw Refusal("no " + target + " stub is installed with instset (\"" + instset::Escaped(self) +
                  "\"): looked for " + looked + "; give --stub PROGRAM");
}

// SOURCE_DATE_EPOCH stands in for --mtime when that is not given.
void ApplySourceDateEpoch(SetRequest* request) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // An empty variable counts as not set.
    if (request->time || epoch == nullptr || *epoch == '\0') return;
    try {
        request->time = ParseTime(epoch, "SOURCE_DATE_EPOCH");
    } catch (const UsageError& e) {
        // Rethrown because RunCreate has left the stage that catches UsageError by now. It also
        // fits the case: the command line is right and the environment is not, so exit code 1
        // without the usage text.
        throw Refusal(e.message);
    }
}

}  // namespace

int RunCreate(int argc, char** argv) {
    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const UsageError& e) {
        return ReportUsageError("create", e.message);
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        if (!options.target.empty()) FindStubOfTarget(options.target, &options.request);
        ApplySourceDateEpoch(&options.request);
        std::vector<std::string> warnings;
        SetPlan plan = SetPlan::Make(options.request, &warnings);
        for (const std::string& w : warnings)
            std::fprintf(stderr, "instset create: warning: %s\n", w.c_str());

        const bool progress = instset::host::StandardErrorIsTerminal() && plan.totalBytes() >= (4u << 20);
        SetWriter writer(plan, options.force, progress);
        writer.CheckTargets();
        writer.WriteAll();
        writer.Commit();
        for (const auto& v : plan.volumes()) {
            size_t folders = 0;  // empty folders' entries, of a set with folders
            for (int e : v.entries) folders += plan.sources()[static_cast<size_t>(e)].kind == kFolderEntryKind ? 1 : 0;
            const size_t files = v.entries.size() - folders;
            const std::string folderText =
                folders == 0 ? std::string() : ", " + std::to_string(folders) + " empty folder" + (folders == 1 ? "" : "s");
            std::printf("%s: volume %d, %zu file%s%s, %llu bytes\n", instset::Escaped(v.path.u8string()).c_str(),
                        v.number, files, files == 1 ? "" : "s", folderText.c_str(),
                        static_cast<unsigned long long>(v.length));
        }
        return 0;
    } catch (const Refusal& e) {
        std::fprintf(stderr, "instset create: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "instset create: %s\n", e.what());
        return 1;
    }
}
