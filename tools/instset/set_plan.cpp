// Laying out an install set and checking it against the layout's rules.
#include "tools/instset/set_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "installset/installset.h"
#include "tools/instset/codepage.h"
#include "tools/instset/deflate_file.h"
#include "tools/instset/host/host.h"
#include "tools/instset/manifest_writer.h"
#include "tools/instset/name_rules.h"
#include "tools/instset/reading.h"

using namespace platform;

namespace instset_create {
namespace {

constexpr uint64_t kSearchWindow = static_cast<uint64_t>(kTrailerWindow);  // 2064
constexpr uint64_t kTrailerBytes = static_cast<uint64_t>(kTrailerLength);  // 11
// At most this many bytes can follow the trailer and keep it in the window.
constexpr uint64_t kMaxIgnored = kSearchWindow - kTrailerBytes;  // 2053
constexpr uint64_t kWorkDirAllowance = 4096;
constexpr uint64_t kRequiredRounding = 4096;

// A path or a name as the messages show it: see instset::Escaped.
std::string Shown(const std::string& text) { return instset::Escaped(text); }
using instset::Quoted;
using instset::UpperCased;

uint64_t HeaderLength(const std::string& name) {
    return static_cast<uint64_t>(kEntryHeaderFixedLength) + name.size();
}

std::string Header(uint8_t kind, const std::string& name, uint32_t size, int32_t time) {
    std::string h(1, static_cast<char>(kind));
    h += Le16Bytes(static_cast<uint16_t>(name.size()));
    h += name;
    h += Le32Bytes(size);
    h += Le32Bytes(static_cast<uint32_t>(time));
    return h;
}

std::string Trailer(uint64_t firstEntry) {
    return std::string(kSignature, static_cast<size_t>(kSignatureLength)) +
           Le32Bytes(static_cast<uint32_t>(firstEntry));
}

// Examines a source: a regular file (after links), its size and its
// modification time in seconds.
SourceFile Examine(const std::string& path, const std::string& role, int64_t* mtime) {
    instset::host::FileStatus st;
    if (!instset::host::StatusOf(path, &st))
        throw Refusal(Shown(path) + ": cannot read the " + role + ": " + std::strerror(errno));
    if (st.isDirectory)
        throw Refusal(Shown(path) + ": the " + role + " is a directory" +
                      (role == "setup program" ? ": the setup program is a file (directories may follow it)" : ""));
    if (!st.isRegular) throw Refusal(Shown(path) + ": the " + role + " is not a regular file");
    if (!instset::host::CanRead(path))
        throw Refusal(Shown(path) + ": cannot read the " + role + ": " + std::strerror(errno));
    SourceFile file;
    file.path = path;
    file.size = st.size;
    *mtime = st.modified;
    return file;
}

// Whether the stub is a PE program (one that can be signed), from its
// headers as the loader's reader takes them. Refuses a stub that names a
// certificate table: the signature would not cover the set appended to
// it, and a signing tool would find a table that is not at the end.
bool IsUnsignedPeProgram(const SourceFile& stub) {
    FileHandle fd = instset::host::OpenForReader(stub.path);
    if (fd < 0) throw Refusal(Shown(stub.path) + ": cannot read the stub program: " + std::strerror(errno));
    struct Closer {
        FileHandle fd;
        ~Closer() { FileClose(fd); }
    } closer{fd};
    CertificateDirectory directory;
    errno = 0;
    if (!ReadCertificateDirectory(fd, static_cast<int32_t>(stub.size),
                                  &directory)) {
        if (errno != 0 && errno != EINVAL)
            throw Refusal(Shown(stub.path) + ": cannot read the stub program: " + std::strerror(errno));
        return false;
    }
    if (directory.offset != 0 || directory.size != 0)
        throw Refusal(Shown(stub.path) + ": the stub program is signed (its PE header names a certificate "
                                  "table of " +
                      std::to_string(directory.size) + " bytes at offset " +
                      std::to_string(directory.offset) +
                      "): the signature would not cover the install set appended to it, and "
                      "signing the package would fail; give the program as it was before "
                      "signing, and sign the package that create writes");
    return true;
}

// The longest work directory the loader uses below the temporary drive's
// root ("T:\QBINST19") and below a usual TEMP ("C:\WINDOWS\TEMP\QBINST19").
const size_t kUsualWorkDirLength = sizeof "C:\\WINDOWS\\TEMP\\QBINST19" - 1;  // without the terminating zero
static_assert(kUsualWorkDirLength == 24, "the usual work directory of the warning's text");

// Reads `length` bytes at `offset` of a source that was examined.
std::string ReadRange(const SourceFile& file, uint64_t offset, uint64_t length) {
    std::string bytes(static_cast<size_t>(length), '\0');
    instset::host::File fd = instset::host::OpenRead(file.path);
    if (fd == instset::host::kNoFile) throw Refusal(Shown(file.path) + ": cannot read: " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        int64_t n = instset::host::ReadAt(fd, &bytes[done], bytes.size() - done, offset + done);
        if (n <= 0) {
            int saved = errno;
            instset::host::CloseFile(fd);
            throw Refusal(Shown(file.path) + (n < 0 ? ": cannot read: " + std::string(std::strerror(saved))
                                             : ": changed while the set was planned"));
        }
        done += static_cast<size_t>(n);
    }
    instset::host::CloseFile(fd);
    return bytes;
}

uint64_t LengthOf(const std::vector<Piece>& pieces) {
    uint64_t total = 0;
    for (const Piece& p : pieces) total += p.length;
    return total;
}

// The last `count` bytes of a run of pieces (fewer when the run is shorter).
std::string TailOf(const std::vector<Piece>& pieces, const std::vector<SourceFile>& sources,
                   uint64_t count) {
    std::string tail;
    for (auto it = pieces.rbegin(); it != pieces.rend() && tail.size() < count; ++it) {
        uint64_t want = std::min<uint64_t>(it->length, count - tail.size());
        std::string part = it->source < 0 ? it->bytes.substr(static_cast<size_t>(it->length - want))
                                          : ReadRange(sources[static_cast<size_t>(it->source)],
                                                      it->length - want, want);
        tail.insert(0, part);
    }
    return tail;
}

Piece Bytes(std::string bytes) {
    Piece p;
    p.length = bytes.size();
    p.bytes = std::move(bytes);
    return p;
}

Piece DataOf(int source, uint64_t length) {
    Piece p;
    p.source = source;
    p.length = length;
    return p;
}

// Why the POSIX loader cannot start this file as the setup program, as a
// phrase after its path; empty when nothing shows it. The loader starts
// it with execve, without a shell: only an ELF program or a script with a
// "#!" line runs, and the kernel takes the whole of that line up to its
// line feed (at most 256 bytes) for the interpreter and its argument, a
// carriage return included.
std::string SetupStartProblem(const SourceFile& setup, const std::string& entryName) {
    const std::string start = ReadRange(setup, 0, std::min<uint64_t>(setup.size, 256));
    if (start.compare(0, 4, "\x7f" "ELF") == 0) return std::string();
    const std::string failing = " (the loader reports \"" + Shown(entryName) + " could not be executed.\")";
    if (start.compare(0, 2, "#!") != 0)
        return ": the setup program is neither an ELF program nor a script starting with \"#!\": the "
               "POSIX loader starts it without a shell, and Linux cannot run it" + failing;
    const std::string line = start.substr(0, start.find('\n'));
    if (line.back() == '\r')
        return ": the first line of the setup program, " + Quoted(line) +
               ", ends in a carriage return (CRLF line ends): Linux takes it for part of the "
               "interpreter's name or argument and does not run the script as meant" + failing;
    return std::string();
}

// Distance from the trailer back to the start of the nearest copy of the
// signature in the bytes before it (`before` ends where the trailer begins),
// or 0 when there is none.
uint64_t NearestFalseSignature(const std::string& before) {
    uint64_t nearest = 0;
    size_t at = before.find(std::string(kSignature, static_cast<size_t>(kSignatureLength)));
    while (at != std::string::npos) {
        nearest = before.size() - at;
        at = before.find(std::string(kSignature, static_cast<size_t>(kSignatureLength)), at + 1);
    }
    return nearest;
}

}  // namespace

std::string Le16Bytes(uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Le32Bytes(uint32_t value) {
    std::string s(4, '\0');
    for (size_t i = 0; i < 4; ++i) s[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return s;
}

std::string VolumeFileName(const std::string& programName, int number) {
    std::string base = programName;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    char extension[16];
    std::snprintf(extension, sizeof extension, ".V%02d", number);
    return base + extension;
}

std::string EntryNameFor(const FileArgument& argument) {
    if (!argument.name.empty()) return argument.name;
    return std::filesystem::u8path(argument.path).filename().u8string();
}

bool HasFolders(const std::vector<SourceFile>& sources) {
    for (size_t i = 1; i < sources.size(); ++i)
        if (sources[i].kind == kFolderEntryKind || sources[i].entryName.find('\\') != std::string::npos) return true;
    return false;
}

bool HasCompressed(const std::vector<SourceFile>& sources) {
    for (size_t i = 1; i < sources.size(); ++i)
        if (sources[i].kind == kCompressedEntryKind) return true;
    return false;
}

uint64_t AutoRequiredSize(const std::vector<SourceFile>& files) {
    uint64_t total = kWorkDirAllowance;
    // The room the files take once extracted.
    for (const SourceFile& f : files) {
        const uint64_t size = f.kind == kCompressedEntryKind ? f.extracted : f.size;
        total += (size + kRequiredRounding - 1) / kRequiredRounding * kRequiredRounding;
    }
    return total;
}

long FindSignature(const std::string& window) {
    // Byte by byte with the reader's own matcher.
    int matched = 0;
    for (size_t i = 0; i < window.size(); ++i) {
        matched = AdvanceSignatureMatch(matched, static_cast<unsigned char>(window[i]));
        if (matched == kSignatureLength) return static_cast<long>(i + 1) - kSignatureLength;
    }
    return -1;
}

uint64_t SetPlan::totalBytes() const {
    uint64_t total = 0;
    for (const VolumePlan& v : volumes_) total += v.length;
    return total;
}

// The steps of SetPlan::Make, in order, over what they share.
class Planner {
public:
    Planner(const SetRequest& request, std::vector<std::string>* warnings)
        : request_(request),
          warnings_(warnings),
          outName_(request.output.filename().u8string()),
          outPath_(Shown(request.output.u8string())) {}

    SetPlan Make() {
        ExamineStub();
        CheckProgramFileName();
        EncodeProgramFileName();
        for (size_t i = 0; i < request_.files.size(); ++i) AddArgument(i);
        CheckFolders();
        Compress();
        ChooseRequiredSize();
        LayOutVolumes();
        return std::move(plan_);
    }

private:
    void Warn(const std::string& warning) {
        if (warnings_ != nullptr) warnings_->push_back(warning);
    }

    // What a name that only Windows refuses gets in a POSIX package.
    void WarnOfWindows(const std::string& what, const std::string& name) {
        if (target_ == instset::Target::Windows) return;
        if (std::string problem = instset::WindowsNameProblem(name); !problem.empty())
            Warn(what + " " + problem +
                 " (the stub is no Windows program: its POSIX loader takes the name, "
                 "but the package would not extract on Windows)");
    }

    // A link given on the command line is followed, as cp does; the
    // producer is told where it leads, so that nothing goes in unseen.
    void NoteLink(const std::string& path, const std::string& role) {
        std::string target;
        if (!instset::host::IsLink(path, &target)) return;
        Warn(Shown(path) + ": the " + role + " is a link, followed to " +
             (target.empty() ? std::string("nothing") : Shown(target)));
    }

    uint64_t VolumeSizeLimit() const {
        return request_.volumeSize.value_or(std::numeric_limits<uint64_t>::max());
    }

    void ExamineStub();
    void CheckProgramFileName();
    void EncodeProgramFileName();
    void AddArgument(size_t index);
    void AddTree(const std::string& directory, const std::string& prefix, std::vector<std::string>* chain);
    void AddFolder(const std::string& directory, const std::string& shown);
    std::string StoredName(const std::string& shown, const std::string& shownPath, bool fileEntry);
    void CheckFolders();
    void Compress();
    void AddFile(const std::string& path, const std::string& shown, bool setup);
    void ChooseRequiredSize();
    void LayOutVolumes();
    std::map<int, std::string> AssignEntries(const std::set<int>& breaks);
    void NameVolumes(std::map<std::string, std::string>* allNames);
    std::vector<Piece> BodyOf(const VolumePlan& v) const;
    void PlaceVolume(VolumePlan& v, const std::map<int, std::string>& oversizedNotes,
                     std::vector<std::string>* notes, int* overfull);

    const SetRequest& request_;
    std::vector<std::string>* warnings_;
    const std::string outName_;
    const std::string outPath_;  // for the messages
    SetPlan plan_;
    bool peStub_ = false;
    bool windowsStub_ = false;
    instset::Target target_ = instset::Target::Posix;
    instset::CodePage codePage_;
    std::string storedOutName_;                      // in the code page: the volume links carry it
    std::map<std::string, std::string> namesSeen_;  // upper-case name -> path that took it, Shown
};

// The stub: a regular file that leaves room in volume 1. A signing tool
// pads a PE program to a multiple of 8 bytes before it appends the
// certificate table; volume 1 of one is written so long already, so that
// signing moves none of the bytes the reader searches.
void Planner::ExamineStub() {
    int64_t mtime = 0;
    plan_.sources_.push_back(Examine(request_.stubPath, "stub program", &mtime));
    NoteLink(request_.stubPath, "stub program");
    if (plan_.sources_[0].size > kMaxVolumeLength)
        throw Refusal(Shown(request_.stubPath) + ": the stub program is " +
                      std::to_string(plan_.sources_[0].size) +
                      " bytes; every position in volume 1 must stay below 2147483648");
    peStub_ = IsUnsignedPeProgram(plan_.sources_[0]);
}

// The program file's name by the rules of the stub's platform: the Windows
// loader's for a Windows program, the POSIX loader's for any other.
void Planner::CheckProgramFileName() {
    std::string unread;
    if (!instset::IsWindowsProgram(request_.stubPath, &windowsStub_, &unread)) throw Refusal(unread);
    target_ = windowsStub_ ? instset::Target::Windows : instset::Target::Posix;
    // Windows starts a program only by a name with an extension (a name
    // without one is taken to end in ".exe"); Linux users name theirs as
    // they like (product-1.0-setup).
    if (windowsStub_ && outName_.find('.') == std::string::npos)
        throw Refusal(outPath_ + ": a Windows program file needs an extension (Windows would look for " +
                      Shown(outName_) + ".exe), for example " + Shown(outName_) + ".exe");
    // The loader opens its own file by this name.
    if (std::string problem = instset::NameProblem(outName_, false, target_); !problem.empty())
        throw Refusal(outPath_ + ": the program file's name " + Quoted(outName_) + " " + problem);
    WarnOfWindows(outPath_ + ": the program file's name " + Quoted(outName_), outName_);
}

// The names as the target's loader gets them: in its code page. The volume
// links carry the program file's name; on Windows the loader also opens
// its own file by it.
void Planner::EncodeProgramFileName() {
    std::string why;
    if (!instset::CodePageFor(request_.stubPath, request_.codePage, &codePage_, &why)) throw Refusal(why);
    if (!instset::EncodeName(codePage_, outName_, &storedOutName_, &why))
        throw Refusal(outPath_ + ": the program file's name " + Quoted(outName_) + " " + why);
}

// One SETUP or FILE argument: a file, or a directory walked. A link on
// the command line is followed, as cp follows it.
void Planner::AddArgument(size_t index) {
    const FileArgument& argument = request_.files[index];
    instset::host::FileStatus st;
    if (index == 0 || !instset::host::StatusOf(argument.path, &st) || !st.isDirectory) {
        NoteLink(argument.path, index == 0 ? "setup program" : "file");
        AddFile(argument.path, EntryNameFor(argument), index == 0);
        return;
    }
    NoteLink(argument.path, "directory");
    // A directory is stored under its own name, as tar and zip store it,
    // or under NAME; "." stores what it holds at the top of the work
    // directory.
    std::string name = argument.name;
    if (name.empty()) {
        std::string lexical = argument.path;
        while (lexical.size() > 1 && lexical.find_last_of(instset::host::kPathSeparators) == lexical.size() - 1)
            lexical.pop_back();
        name = std::filesystem::u8path(lexical).filename().u8string();
        if (name.empty() || name == "." || name == "..") {
            std::error_code ec;
            name = std::filesystem::weakly_canonical(std::filesystem::u8path(argument.path), ec).filename().u8string();
        }
        if (name.empty())
            throw Refusal(Shown(argument.path) + ": the directory has no name of its own to store it under; "
                                                 "give NAME=DIR, or .=DIR for the top of the work directory");
    }
    std::vector<std::string> chain;
    AddTree(argument.path, name == "." ? std::string() : name, &chain);
}

// The stored form of an entry name as shown (UTF-8, components joined by
// '\\' in a set with folders): in the code page, checked by the rules of
// the stub's loader.
std::string Planner::StoredName(const std::string& shown, const std::string& shownPath, bool fileEntry) {
    const bool path = shown.find('\\') != std::string::npos;
    std::string name;
    std::string why;
    bool first = true;
    for (const std::string& component : path ? instset::PathComponents(shown) : std::vector<std::string>{shown}) {
        std::string stored;
        if (!instset::EncodeName(codePage_, component, &stored, &why))
            throw Refusal(shownPath + ": entry name " + Quoted(shown) + " " + why);
        if (!first) name += '\\';
        name += stored;
        first = false;
    }
    const std::string problem =
        path ? instset::PathNameProblem(name, fileEntry, target_) : instset::NameProblem(name, fileEntry, target_);
    if (!problem.empty()) throw Refusal(shownPath + ": entry name " + Quoted(shown) + " " + problem);
    const std::string windows = path ? instset::WindowsPathProblem(name) : instset::WindowsNameProblem(name);
    if (target_ != instset::Target::Windows && !windows.empty())
        Warn(shownPath + ": entry name " + Quoted(shown) + " " + windows +
             " (the stub is no Windows program: its POSIX loader takes the name, "
             "but the package would not extract on Windows)");
    return name;
}

// A directory's files and folders below `prefix` (shown form), in byte
// order of their names, so that the set is the same on every run. A link
// inside it is refused unless --dereference asks for what it leads to.
void Planner::AddTree(const std::string& directory, const std::string& prefix, std::vector<std::string>* chain) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string here = fs::weakly_canonical(fs::u8path(directory), ec).u8string();
    if (std::find(chain->begin(), chain->end(), here) != chain->end())
        throw Refusal(Shown(directory) + ": the link leads back to a directory it lies in");
    // Every level adds to the stored path, which holds at most 260 bytes:
    // a tree deeper than that (a loop the walk cannot see, through a
    // junction) ends here.
    if (prefix.size() > static_cast<size_t>(kMaxEntryName))
        throw Refusal(Shown(directory) + ": the path " + Quoted(prefix) +
                      " is longer than the 260 bytes an entry name holds");
    chain->push_back(here);
    std::vector<std::pair<std::string, std::string>> children;  // name, path
    fs::directory_iterator it(fs::u8path(directory), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        children.emplace_back(it->path().filename().u8string(), it->path().u8string());
    if (ec) throw Refusal(Shown(directory) + ": cannot read the directory: " + ec.message());
    std::sort(children.begin(), children.end());
    if (children.empty() && !prefix.empty()) AddFolder(directory, prefix);
    for (const auto& [name, path] : children) {
        // The folders' separator cannot stand in a name.
        if (name.find('\\') != std::string::npos)
            throw Refusal(Shown(path) + ": the name " + Quoted(name) +
                          " holds a \\, which separates the folders of a path in an install set");
        const std::string shown = prefix.empty() ? name : prefix + "\\" + name;
        fs::file_status own = fs::symlink_status(fs::u8path(path), ec);
        if (ec) throw Refusal(Shown(path) + ": cannot read the file: " + ec.message());
        if (fs::is_symlink(own)) {
            if (!request_.dereference)
                throw Refusal(Shown(path) + ": a symbolic link inside the directory " + Shown(directory) +
                              ": give --dereference to store what it leads to");
            own = fs::status(fs::u8path(path), ec);
            if (ec) own = fs::file_status(fs::file_type::not_found);
        }
        if (fs::is_directory(own))
            AddTree(path, shown, chain);
        else
            AddFile(path, shown, false);
    }
    chain->pop_back();
}

// An empty directory: a folder entry of its own, without data.
void Planner::AddFolder(const std::string& directory, const std::string& shown) {
    const std::string shownPath = Shown(directory);
    const std::string name = StoredName(shown, shownPath, false);
    auto [it, fresh] = namesSeen_.emplace(instset::CaseKey(name, target_, codePage_), shownPath);
    if (!fresh)
        throw Refusal(shownPath + ": entry name " + Quoted(shown) + " is already used by " + it->second + " " +
                      instset::SameNameRule(target_));
    instset::host::FileStatus st;
    if (!instset::host::StatusOf(directory, &st))
        throw Refusal(shownPath + ": cannot read the directory: " + std::strerror(errno));
    SourceFile folder;
    folder.path = directory;
    folder.entryName = name;
    folder.kind = kFolderEntryKind;
    if (request_.time)
        folder.time = *request_.time;
    else if (st.modified < std::numeric_limits<int32_t>::min() || st.modified > std::numeric_limits<int32_t>::max())
        throw Refusal(shownPath + ": modification time " + std::to_string(st.modified) +
                      " does not fit a signed 32-bit count of seconds since 1970 "
                      "(give --mtime or SOURCE_DATE_EPOCH)");
    else
        folder.time = static_cast<int32_t>(st.modified);
    plan_.sources_.push_back(std::move(folder));
}

// With --compress every file is deflated; one that comes out no smaller
// (with the 4 bytes of its extracted size) is stored as it is. The
// manifest's flag tells the loader, so the set carries it.
void Planner::Compress() {
    if (!request_.compress) return;
    if (!request_.manifest)
        throw Refusal(outPath_ + ": a set with compressed files carries the manifest, whose flag tells the "
                                 "loader so; leave out --no-manifest");
    // The last 32 KiB of the files before, in the set's order: each
    // stream's preset dictionary, as the loader keeps it.
    std::string history;
    for (size_t s = 1; s < plan_.sources_.size(); ++s) {
        SourceFile& file = plan_.sources_[s];
        if (file.kind != 0) continue;
        std::string stream;
        std::string sha256;
        DeflateFile(file.path, file.size, &history, &stream, &sha256);
        if (stream.size() + kExtractedSizeLength >= file.size) continue;
        file.kind = kCompressedEntryKind;
        file.extracted = file.size;
        file.size = stream.size() + kExtractedSizeLength;
        file.deflated = std::move(stream);
        file.sha256 = std::move(sha256);
    }
}

// The folders as the loader makes them, entry by entry: a folder the set
// leaves is never met again, and no two names (of files or folders) name
// one file. A set with folders carries the manifest, whose flag says so.
void Planner::CheckFolders() {
    if (!HasFolders(plan_.sources_)) return;
    if (!request_.manifest)
        throw Refusal(outPath_ + ": a set with folders carries the manifest, whose flag tells the loader so; "
                                 "leave out --no-manifest");
    std::string current;
    std::set<std::string> made;
    std::set<std::string> names;
    for (size_t s = 1; s < plan_.sources_.size(); ++s) {
        const SourceFile& file = plan_.sources_[s];
        const bool folder = file.kind == kFolderEntryKind;
        const std::string key = instset::CaseKey(file.entryName, target_, codePage_);
        std::string problem = instset::FolderStep(file.entryName, folder, target_, codePage_, &current, &made, names);
        if (problem.empty() && !folder && made.count(key) != 0)
            problem = "the name is a folder of the set already";
        if (!problem.empty())
            throw Refusal(Shown(file.path) + ": entry name " + Quoted(file.entryName) + ": " + problem +
                          (folder ? "" : " (give the files of a folder together)"));
        if (!folder) names.insert(key);
    }
}

// A file: its stored name, size and time stamp.
void Planner::AddFile(const std::string& path, const std::string& shown, bool setup) {
    const std::string role = setup ? "setup program" : "file";
    const std::string shownPath = Shown(path);
    const std::string name = StoredName(shown, shownPath, true);
    // The work directory, a backslash and the name make the output path.
    if (kUsualWorkDirLength + 1 + name.size() > static_cast<size_t>(kMaxOutputPath))
        Warn(shownPath + ": entry name of " + std::to_string(name.size()) +
             " bytes: the loader can extract it only into a work directory of at most " +
             std::to_string(kMaxOutputPath - 1 - name.size()) +
             " characters (C:\\WINDOWS\\TEMP\\QBINST19 has 24)");
    auto [it, fresh] = namesSeen_.emplace(instset::CaseKey(name, target_, codePage_), shownPath);
    if (!fresh)
        throw Refusal(shownPath + ": entry name " + Quoted(shown) + " is already used by " + it->second + " " +
                      instset::SameNameRule(target_));

    int64_t mtime = 0;
    SourceFile file = Examine(path, role, &mtime);
    file.entryName = name;
    if (setup && !windowsStub_ && warnings_ != nullptr)
        if (std::string problem = SetupStartProblem(file, shown); !problem.empty()) Warn(shownPath + problem);
    if (request_.time) {
        file.time = *request_.time;
    } else if (mtime < std::numeric_limits<int32_t>::min() || mtime > std::numeric_limits<int32_t>::max()) {
        throw Refusal(shownPath + ": modification time " + std::to_string(mtime) +
                      " does not fit a signed 32-bit count of seconds since 1970 "
                      "(give --mtime or SOURCE_DATE_EPOCH)");
    } else {
        file.time = static_cast<int32_t>(mtime);
    }
    if (file.size + HeaderLength(name) + kTrailerBytes > kMaxVolumeLength)
        throw Refusal(shownPath + ": " + std::to_string(file.size) +
                      " bytes; a file's entry must fit a volume, and every position in a "
                      "volume must stay below 2147483648");
    plan_.sources_.push_back(std::move(file));
}

// As given, or "auto" stopped at what the loader can check for: every
// drive with room for the set still passes, and one with less than about
// 2 GiB does not.
void Planner::ChooseRequiredSize() {
    if (request_.required) {
        plan_.required_ = *request_.required;
        return;
    }
    std::vector<SourceFile> files(plan_.sources_.begin() + 1, plan_.sources_.end());
    uint64_t automatic = AutoRequiredSize(files);
    const uint64_t largest = static_cast<uint64_t>(instset::kLargestUsableRequired);
    if (automatic > largest)
        Warn(outPath_ + ": these files ask for a required size of " + std::to_string(automatic) +
             " bytes, more than the loader can check for (it counts at most 2147483647 free bytes on a "
             "drive and needs more than the required size): the required size is " +
             std::to_string(largest) +
             ", so a drive with about 2 GiB free passes even where the set needs more (--required 0 "
             "states no requirement)");
    plan_.required_ = static_cast<int32_t>(std::min(automatic, largest));
}

// Splits the set into volumes, names them and places every byte. When the
// padding that keeps a copy of the signature out of the trailer search
// takes a volume past the volume size, its last entry starts the next
// volume instead, and the set is laid out again.
void Planner::LayOutVolumes() {
    std::set<int> breaks;  // entries that must start a volume
    for (;;) {
        std::map<int, std::string> oversizedNotes = AssignEntries(breaks);
        // The reader counts the volumes it opens in 16 bits and follows no
        // link past the 32,767th.
        if (plan_.volumes_.size() > static_cast<size_t>(kMaxVolumes))
            throw Refusal(outPath_ + ": the set would take " + std::to_string(plan_.volumes_.size()) +
                          " volumes; the loader follows at most " + std::to_string(kMaxVolumes) +
                          " (give a larger --volume-size)");
        std::map<std::string, std::string> allNames = namesSeen_;  // with the volumes
        NameVolumes(&allNames);
        // The manifest lies in volume 1 before the entries, so its length
        // moves them: lay out again until the length it needs is the one
        // laid out for (it only grows with the volumes, so this ends).
        if (request_.manifest) {
            uint64_t length = ManifestBytes(plan_.volumes_, plan_.sources_, nullptr).size();
            if (length != plan_.manifestLength_) {
                plan_.manifestLength_ = length;
                continue;
            }
        }
        std::vector<std::string> notes;  // warnings of this layout
        int overfull = -1;               // a volume that padding took past the volume size
        for (VolumePlan& v : plan_.volumes_) PlaceVolume(v, oversizedNotes, &notes, &overfull);
        if (overfull >= 0) {
            breaks.insert(plan_.volumes_[static_cast<size_t>(overfull)].entries.back());
            continue;
        }
        if (warnings_ != nullptr) warnings_->insert(warnings_->end(), notes.begin(), notes.end());
        return;
    }
}

// The entries of each volume. Every volume but the last ends with a link
// to the next, so a file that is not the last one must leave room for it.
// Returns, by volume, the start of the note on a file too large for the
// volume size (told once the volume's length is known).
std::map<int, std::string> Planner::AssignEntries(const std::set<int>& breaks) {
    const uint64_t limit = VolumeSizeLimit();
    const int fileCount = static_cast<int>(plan_.sources_.size()) - 1;
    auto linkLength = [&](int fromVolume) {
        return HeaderLength(VolumeFileName(storedOutName_, fromVolume + 1));
    };
    plan_.volumes_.clear();
    plan_.volumes_.emplace_back();
    std::map<int, std::string> oversizedNotes;
    uint64_t used = plan_.sources_[0].size + plan_.manifestLength_ + static_cast<uint64_t>(kRequiredSizeLength);
    auto startVolume = [&]() {
        VolumePlan next;
        next.number = static_cast<int>(plan_.volumes_.size()) + 1;
        plan_.volumes_.push_back(next);
        used = 0;
    };
    for (int s = 1; s <= fileCount; ++s) {
        const SourceFile& file = plan_.sources_[static_cast<size_t>(s)];
        const bool last = s == fileCount;
        auto need = [&]() {
            return used + HeaderLength(file.entryName) + file.size +
                   (last ? 0 : linkLength(plan_.volumes_.back().number)) + kTrailerBytes;
        };
        if ((need() > limit || breaks.count(s) != 0) && !plan_.volumes_.back().entries.empty()) startVolume();
        bool oversized = need() > limit;
        if (oversized) {
            const VolumePlan& v = plan_.volumes_.back();
            oversizedNotes[v.number] = Shown(file.path) + ": " + std::to_string(file.size) +
                                       " bytes do not fit a volume of " + std::to_string(limit) + " bytes" +
                                       (v.number == 1 && s == 1 ? " beside the stub program" : "") +
                                       "; volume " + std::to_string(v.number) + " holds it alone and is ";
        }
        plan_.volumes_.back().entries.push_back(s);
        used += HeaderLength(file.entryName) + file.size;
        if (oversized && !last) startVolume();
    }
    return oversizedNotes;
}

// Volume names: plain, and unique with the entry names (allNames, which
// gets the volumes' names too).
void Planner::NameVolumes(std::map<std::string, std::string>* allNames) {
    const std::string outUpper = UpperCased(outName_);
    for (VolumePlan& v : plan_.volumes_) {
        v.fileName = v.number == 1 ? outName_ : VolumeFileName(outName_, v.number);
        v.path = request_.output.parent_path() / std::filesystem::u8path(v.fileName);
        if (v.number == 1) continue;
        plan_.volumes_[static_cast<size_t>(v.number - 2)].linkName = VolumeFileName(storedOutName_, v.number);
        if (std::string problem = instset::NameProblem(v.fileName, false, target_); !problem.empty())
            throw Refusal(outPath_ + ": volume name " + Quoted(v.fileName) + " " + problem);
        if (UpperCased(v.fileName) == outUpper)
            throw Refusal(outPath_ + ": volume " + std::to_string(v.number) + " would be named " +
                          Quoted(v.fileName) +
                          ", the program file itself, and its link would lead back to volume 1; "
                          "give the program file another extension");
        auto [it, fresh] = allNames->emplace(
            instset::CaseKey(VolumeFileName(storedOutName_, v.number), target_, codePage_), Shown(v.path.u8string()));
        if (!fresh)
            throw Refusal(it->second + ": entry name " + Quoted(UpperCased(v.fileName)) +
                          " is the name of volume " + std::to_string(v.number) + " of this set " +
                          instset::SameNameRule(target_));
    }
}

// A volume from its first entry (or the stub) to the trailer.
std::vector<Piece> Planner::BodyOf(const VolumePlan& v) const {
    std::vector<Piece> body;
    if (v.number == 1) {
        body.push_back(DataOf(0, plan_.sources_[0].size));
        if (plan_.manifestLength_ != 0) body.push_back(Bytes(ManifestBytes(plan_.volumes_, plan_.sources_, nullptr)));
        body.push_back(Bytes(Le32Bytes(static_cast<uint32_t>(plan_.required_))));
    }
    for (int s : v.entries) {
        const SourceFile& file = plan_.sources_[static_cast<size_t>(s)];
        body.push_back(Bytes(Header(file.kind, file.entryName, static_cast<uint32_t>(file.size), file.time)));
        if (file.kind == 0) body.push_back(DataOf(s, file.size));
        // A compressed file's data: its extracted size and the stream.
        if (file.kind == kCompressedEntryKind)
            body.push_back(Bytes(Le32Bytes(static_cast<uint32_t>(file.extracted)) + file.deflated));
    }
    if (!v.linkName.empty()) body.push_back(Bytes(Header(1, v.linkName, 0, 0)));
    return body;
}

// The pieces, padding and trailer search of one volume. Sets *overfull to
// the index of a volume that padding took past the volume size (the first
// one), whose last entry should move on.
void Planner::PlaceVolume(VolumePlan& v, const std::map<int, std::string>& oversizedNotes,
                          std::vector<std::string>* notes, int* overfull) {
    std::vector<Piece> body = BodyOf(v);
    const uint64_t bodyLength = LengthOf(body);
    // Volume 1's manifest has its mark right after the trailer.
    const uint64_t mark = v.number == 1 && plan_.manifestLength_ != 0 ? kManifestMarkLength : 0;
    const uint64_t content = bodyLength + kTrailerBytes + mark;

    // A copy of the signature d bytes before the trailer lies in the
    // window unless more than 2053 - d bytes follow the trailer (a copy
    // that starts before the window start is cut off by it, and the rest
    // of it cannot complete a match). Bytes before the entries do not move
    // the window, bytes after the trailer do.
    const uint64_t d = NearestFalseSignature(TailOf(body, plan_.sources_, kMaxIgnored));
    const uint64_t after = d == 0 ? 0 : kMaxIgnored + 1 - d;  // bytes that must follow the trailer
    uint64_t ignored = after > mark ? after - mark : 0;
    uint64_t leading = 0;
    if (content + ignored < kSearchWindow) {
        // Too short for the reader's search window. Volume 1 begins with
        // the stub, so it grows at its end; later volumes grow in front,
        // where the first-entry offset skips the bytes.
        if (v.number == 1)
            ignored = kSearchWindow - content;
        else
            leading = kSearchWindow - content - ignored;
    }
    if (ignored + mark > kMaxIgnored)
        throw Refusal(Shown(v.path.u8string()) +
                      ": a copy of the signature lies too close to the trailer of volume " +
                      std::to_string(v.number) + " for the reader to find the trailer first");
    if (v.number == 1 && peStub_) {
        uint64_t extra = (8 - (content + ignored) % 8) % 8;
        if (ignored + mark + extra <= kMaxIgnored)
            ignored += extra;
        else
            notes->push_back(Shown(v.path.u8string()) + ": volume 1 is " + std::to_string(content + ignored) +
                             " bytes, not a multiple of 8, with its trailer as far from the end as the "
                             "reader allows (a copy of the signature lies close before it): signing pads "
                             "it, and the loader then no longer finds the install set; the package works "
                             "unsigned");
    }

    v.leading = leading;
    v.ignored = ignored;
    v.firstEntry = v.number == 1 ? plan_.sources_[0].size + plan_.manifestLength_ + kRequiredSizeLength : leading;
    v.trailerPos = leading + bodyLength;
    v.length = leading + content + ignored;
    if (v.length > kMaxVolumeLength)
        throw Refusal(Shown(v.path.u8string()) + ": volume " + std::to_string(v.number) + " would be " +
                      std::to_string(v.length) +
                      " bytes; every position in a volume must stay below 2147483648 "
                      "(split the set with --volume-size)");
    if (auto note = oversizedNotes.find(v.number); note != oversizedNotes.end())
        notes->push_back(note->second + std::to_string(v.length) + " bytes long");
    const uint64_t limit = VolumeSizeLimit();
    if (request_.volumeSize && v.length > limit && ignored + leading > 0 &&
        v.length - ignored - leading <= limit) {
        // The last entry moves on to the next volume, unless it is the
        // only one.
        if (v.entries.size() > 1 && *overfull < 0) *overfull = v.number - 1;
        notes->push_back(Shown(v.path.u8string()) + ": volume " + std::to_string(v.number) + " is " +
                         std::to_string(v.length) + " bytes, more than the volume size, " +
                         "to keep its trailer the first signature the reader meets");
    }

    if (leading > 0) v.pieces.push_back(Bytes(std::string(static_cast<size_t>(leading), '\0')));
    for (Piece& p : body) v.pieces.push_back(std::move(p));
    v.pieces.push_back(Bytes(Trailer(v.firstEntry)));
    if (mark != 0) v.pieces.push_back(Bytes(ManifestMark()));
    if (ignored > 0) v.pieces.push_back(Bytes(std::string(static_cast<size_t>(ignored), '\0')));

    // The search as the reader makes it, over the window just planned.
    std::string window = TailOf(v.pieces, plan_.sources_, kSearchWindow);
    long found = FindSignature(window);
    if (window.size() != kSearchWindow || found < 0 ||
        v.length - kSearchWindow + static_cast<uint64_t>(found) != v.trailerPos)
        throw Refusal(Shown(v.path.u8string()) + ": volume " + std::to_string(v.number) +
                      " cannot be laid out so that the reader finds its trailer");
}

SetPlan SetPlan::Make(const SetRequest& request, std::vector<std::string>* warnings) {
    return Planner(request, warnings).Make();
}

}  // namespace instset_create
