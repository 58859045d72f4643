// Writing the volumes of a planned install set, whole or not at all.
#include "tools/instset/set_writer.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "installset/installset.h"
#include "tools/instset/codepage.h"
#include "tools/instset/host/end_signals.h"
#include "tools/instset/host/host.h"
#include "tools/instset/manifest_writer.h"

using namespace platform;

namespace instset_create {
namespace {

namespace host = instset::host;

constexpr size_t kBufferSize = 1 << 20;
constexpr uint64_t kCopyRangeChunk = 16u << 20;  // one progress step of an in-kernel copy
constexpr uint64_t kSmallFile = 64u << 10;       // gathered into the buffer with the headers

// A path as the messages show it: see instset::Escaped.
std::string Shown(const std::string& path) { return instset::Escaped(path); }

std::string SystemError(const std::string& path, const std::string& what) {
    return Shown(path) + ": " + what + ": " + std::strerror(errno);
}

// ------------------------------------------------------------ interrupts
//
// The temporaries are recorded in slots that a signal handler can walk, so
// that an interrupt removes them too.
struct TempSlot {
    char path[PATH_MAX];
    volatile int live;
};
TempSlot* gSlots = nullptr;
size_t gSlotCount = 0;

extern "C" void RemoveTemporariesAndDie(int signal) {
    for (size_t i = 0; i < gSlotCount; ++i)
        if (gSlots[i].live) host::RemoveFileInHandler(gSlots[i].path);
    host::DieOfEndSignal(signal);
}

// Holds the end signals off for its lifetime.
using SignalsHeld = host::EndSignalsHeld;

// ------------------------------------------------------------- progress

std::string Amount(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int u = 0;
    while (bytes >= 1024 && u < 4) {
        bytes /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return text;
}

}  // namespace

// Bytes done, rate and time left on standard error, at most five times a
// second, and a last line when done.
class Progress {
public:
    Progress(uint64_t total, bool enabled)
        : total_(total), enabled_(enabled), start_(Clock::now()), shown_(start_) {}

    void Add(uint64_t bytes) {
        done_ += bytes;
        if (!enabled_) return;
        Clock::time_point now = Clock::now();
        if (now - shown_ < std::chrono::milliseconds(200)) return;
        shown_ = now;
        Show(now, false);
    }

    void Finish() {
        if (enabled_) Show(Clock::now(), true);
    }

private:
    using Clock = std::chrono::steady_clock;

    void Show(Clock::time_point now, bool last) {
        double seconds = std::chrono::duration<double>(now - start_).count();
        double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
        std::string line = "instset create: " + Amount(static_cast<double>(done_)) + " of " +
                           Amount(static_cast<double>(total_));
        if (rate > 0) line += ", " + Amount(rate) + "/s";
        if (last) {
            char text[32];
            std::snprintf(text, sizeof text, ", done in %.1f s", seconds);
            line += text;
        } else if (rate > 0) {
            double left = static_cast<double>(total_ - done_) / rate;
            line += ", " + std::to_string(static_cast<long long>(left + 0.5)) + " s left";
        }
        std::fprintf(stderr, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
        std::fflush(stderr);
    }

    uint64_t total_;
    uint64_t done_ = 0;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point shown_;
};

// A volume being written: small pieces are gathered in one buffer, large
// file data goes straight from file to file.
class VolumeOutput {
public:
    VolumeOutput(host::File fd, std::string name, Progress& progress)
        : fd_(fd), name_(std::move(name)), buffer_(new char[kBufferSize]), progress_(progress) {}

    void Append(const char* bytes, size_t count) {
        while (count > 0) {
            size_t room = kBufferSize - used_;
            size_t n = count < room ? count : room;
            std::memcpy(buffer_.get() + used_, bytes, n);
            used_ += n;
            bytes += n;
            count -= n;
            if (used_ == kBufferSize) Flush();
        }
    }

    // hash (when given) receives every byte of the file as it is copied.
    void CopyFile(const SourceFile& file, Sha256State* hash = nullptr) {
        host::File in = host::OpenRead(file.path);
        if (in == host::kNoFile) throw Refusal(SystemError(file.path, "cannot read"));
        struct Closer {
            host::File fd;
            ~Closer() { host::CloseFile(fd); }
        } closer{in};
        host::FileStatus st;
        if (!host::StatusOfFile(in, &st)) throw Refusal(SystemError(file.path, "cannot read"));
        if (st.size != file.size)
            throw Refusal(Shown(file.path) + ": changed while the set was written (" +
                          std::to_string(file.size) + " bytes when examined, now " +
                          std::to_string(st.size) + ")");
        uint64_t left = file.size;
        if (left >= kSmallFile && copyRange_ && hash == nullptr) {
            Flush();
            while (left > 0) {
                size_t chunk = static_cast<size_t>(left < kCopyRangeChunk ? left : kCopyRangeChunk);
                int64_t n = host::CopyRange(in, fd_, chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
                        errno != EOPNOTSUPP && errno != EBADF && errno != EPERM) {
                        if (errno == EIO) throw Refusal(SystemError(file.path, "cannot read"));
                        throw Refusal(SystemError(name_, "cannot write"));
                    }
                    // Not here (or nothing more): go on with plain reads,
                    // which tell a file that shrank from a copy that stopped.
                    if (n < 0) copyRange_ = false;
                    break;
                }
                left -= static_cast<uint64_t>(n);
                written_ += static_cast<uint64_t>(n);
                progress_.Add(static_cast<uint64_t>(n));
            }
        }
        while (left > 0) {
            if (used_ == kBufferSize) Flush();
            size_t room = kBufferSize - used_;
            size_t want = static_cast<size_t>(left < room ? left : room);
            int64_t n = host::Read(in, buffer_.get() + used_, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Refusal(SystemError(file.path, "cannot read"));
            if (n == 0)
                throw Refusal(Shown(file.path) + ": changed while the set was written (it ended " +
                              std::to_string(left) + " bytes early)");
            if (hash != nullptr) Sha256Add(hash, buffer_.get() + used_, static_cast<uint32_t>(n));
            used_ += static_cast<size_t>(n);
            left -= static_cast<uint64_t>(n);
        }
    }

    void Flush() {
        size_t done = 0;
        while (done < used_) {
            int64_t n = host::Write(fd_, buffer_.get() + done, used_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                throw Refusal(SystemError(name_, "cannot write"));
            }
            done += static_cast<size_t>(n);
        }
        written_ += used_;
        progress_.Add(used_);
        used_ = 0;
    }

    uint64_t written() const { return written_ + used_; }

private:
    host::File fd_;
    std::string name_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    Progress& progress_;
    static bool copyRange_;
};

bool VolumeOutput::copyRange_ = true;

namespace {

// The volume as the reader sees it: the first signature from 2064 bytes
// before the end must be the planned trailer, with the planned offset.
void CheckAsReader(host::File fd, const VolumePlan& v) {
    const std::string name = v.path.u8string();
    host::FileStatus st;
    if (!host::StatusOfFile(fd, &st)) throw Refusal(SystemError(name, "cannot check"));
    if (st.size != v.length)
        throw Refusal(Shown(name) + ": written " + std::to_string(st.size) + " bytes, planned " +
                      std::to_string(v.length));
    std::string window(static_cast<size_t>(kTrailerWindow), '\0');
    int64_t at = static_cast<int64_t>(v.length) - kTrailerWindow;
    size_t done = 0;
    while (done < window.size()) {
        int64_t n = host::ReadAt(fd, &window[done], window.size() - done, static_cast<uint64_t>(at) + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Refusal(SystemError(name, "cannot check"));
        done += static_cast<size_t>(n);
    }
    long found = FindSignature(window);
    bool sound =
        found >= 0 && static_cast<uint64_t>(at + found) == v.trailerPos &&
        static_cast<size_t>(found) + static_cast<size_t>(kTrailerLength) <= window.size() &&
        window.compare(static_cast<size_t>(found) + kSignatureLength, 4,
                       Le32Bytes(static_cast<uint32_t>(v.firstEntry))) == 0;
    if (!sound)
        throw Refusal(Shown(name) +
                      ": the written volume does not show its trailer to the reader "
                      "(did an input change while it was written?)");
}

}  // namespace

SetWriter::SetWriter(const SetPlan& plan, bool force, bool progress)
    : plan_(plan),
      force_(force),
      progress_(progress),
      temporaries_(plan.volumes().size()),
      files_(plan.volumes().size(), host::kNoFile) {
    gSlots = new TempSlot[temporaries_.size()]();
    gSlotCount = temporaries_.size();
    // A signal ignored when the command started (nohup) stays ignored.
    host::CatchEndSignals(RemoveTemporariesAndDie);
    // A file-size limit then fails the write (EFBIG) instead of killing
    // the process with its temporaries left behind.
    host::LetFileSizeLimitFailWrites();
}

SetWriter::~SetWriter() {
    {
        SignalsHeld held;
        for (size_t i = 0; i < temporaries_.size(); ++i) {
            if (!temporaries_[i].empty()) host::RemoveFile(temporaries_[i]);
            gSlots[i].live = 0;
            if (files_[i] != host::kNoFile) host::CloseFile(files_[i]);
        }
        host::RestoreEndSignals();
        delete[] gSlots;
        gSlots = nullptr;
        gSlotCount = 0;
    }
}

void SetWriter::CheckTargets() const {
    for (const VolumePlan& v : plan_.volumes()) {
        host::FileStatus st;
        if (!host::StatusOf(v.path.u8string(), &st, false)) {
            if (errno == ENOENT) continue;
            throw Refusal(SystemError(v.path.u8string(), "cannot check the output"));
        }
        if (st.isDirectory) throw Refusal(Shown(v.path.u8string()) + ": is a directory");
        if (!force_) throw Refusal(Shown(v.path.u8string()) + ": exists (give --force to replace it)");
    }
}

void SetWriter::WriteAll() {
    Progress progress(plan_.totalBytes(), progress_);
    if (plan_.manifestLength() != 0) hashes_.assign(plan_.sources().size(), std::string());
    for (size_t i = 0; i < plan_.volumes().size(); ++i) WriteVolume(i, progress);
    if (plan_.manifestLength() != 0) WriteManifest();
    progress.Finish();
}

void SetWriter::WriteVolume(size_t index, Progress& progress) {
    const VolumePlan& v = plan_.volumes()[index];
    const std::string name = v.path.u8string();
    std::filesystem::path dir = v.path.parent_path();
    std::string pattern = (dir / std::filesystem::u8path("." + v.fileName + ".XXXXXX")).u8string();
    if (pattern.size() >= PATH_MAX) throw Refusal(Shown(name) + ": the path is too long");

    host::File fd;
    {
        SignalsHeld held;
        std::strcpy(gSlots[index].path, pattern.c_str());
        fd = host::CreateTemporary(gSlots[index].path);
        if (fd == host::kNoFile) throw Refusal(SystemError(name, "cannot create a temporary file beside it"));
        temporaries_[index] = gSlots[index].path;
        gSlots[index].live = 1;
        files_[index] = fd;  // closed by the destructor, once the volume is in place or given up
    }

    VolumeOutput out(fd, name, progress);
    for (const Piece& p : v.pieces) {
        if (p.source < 0)
            out.Append(p.bytes.data(), p.bytes.size());
        else if (hashes_.empty())
            out.CopyFile(plan_.sources()[static_cast<size_t>(p.source)]);
        else
            CopyHashed(out, static_cast<size_t>(p.source));
    }
    out.Flush();

    // The program file is executable when its stub is.
    bool executable = false;
    host::FileStatus st;
    if (v.number == 1 && host::StatusOf(plan_.sources()[0].path, &st) && st.executable) executable = true;
    if (!host::SetVolumeMode(fd, executable)) throw Refusal(SystemError(name, "cannot write"));
    if (!host::SyncFile(fd)) throw Refusal(SystemError(name, "cannot write"));
    CheckAsReader(fd, v);
}

void SetWriter::CopyHashed(VolumeOutput& out, size_t source) {
    Sha256State state;
    if (!Sha256Begin(&state)) throw Refusal(std::string("no SHA-256 for the manifest: ") + std::strerror(errno));
    try {
        out.CopyFile(plan_.sources()[source], &state);
    } catch (...) {
        Sha256End(&state, nullptr);
        throw;
    }
    unsigned char digest[kSha256Length];
    Sha256End(&state, digest);
    hashes_[source].assign(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Every file has been copied and hashed: the manifest's placeholder in
// volume 1 gets the hashes of exactly the bytes written.
void SetWriter::WriteManifest() {
    const VolumePlan& v = plan_.volumes()[0];
    const std::string name = v.path.u8string();
    std::string manifest = ManifestBytes(plan_.volumes(), plan_.sources(), &hashes_);
    if (manifest.size() != plan_.manifestLength()) throw Refusal(Shown(name) + ": the manifest changed its length");
    // Through the descriptor it was written with: the name may lead
    // elsewhere by now.
    host::File fd = files_[0];
    size_t done = 0;
    while (done < manifest.size()) {
        int64_t n = host::WriteAt(fd, manifest.data() + done, manifest.size() - done, plan_.manifestOffset() + done);
        if (n <= 0) throw Refusal(SystemError(name, "cannot write the manifest"));
        done += static_cast<size_t>(n);
    }
    if (!host::SyncFile(fd)) throw Refusal(SystemError(name, "cannot write the manifest"));
    CheckAsReader(fd, v);
}

void SetWriter::Commit() {
    SignalsHeld held;
    const size_t count = plan_.volumes().size();
    std::vector<size_t> placed;
    // With --force an existing volume is exchanged with its replacement, so
    // that until every volume is in place the old one can be put back.
    std::vector<bool> exchanged(count, false);
    auto undo = [&]() {
        for (size_t i : placed) {
            const std::string to = plan_.volumes()[i].path.u8string();
            if (!exchanged[i]) {
                host::RemoveFile(to);
            } else if (host::RenameExchange(temporaries_[i], to) == 0) {
                host::RemoveFile(temporaries_[i]);  // the new volume, back at the temporary name
            } else {
                // The old volume cannot go back: it stays at the temporary
                // name rather than be removed with the temporaries.
                temporaries_[i].clear();
                gSlots[i].live = 0;
            }
        }
    };
    for (size_t k = count; k-- > 0;) {
        const VolumePlan& v = plan_.volumes()[k];
        const std::string to = v.path.u8string();
        // The name that is renamed must be the volume written. Another
        // user who can write to the directory may have moved the temporary
        // and put something else (a link) at its name: the volume gets a
        // fresh name of its own, made exclusively, and the other name is
        // left to whoever put something there.
        if (!host::NamesOpenFile(temporaries_[k], files_[k])) {
            std::filesystem::path dir = v.path.parent_path();
            std::string pattern = (dir / std::filesystem::u8path("." + v.fileName + ".XXXXXX")).u8string();
            char again[PATH_MAX];
            std::strcpy(again, pattern.c_str());  // checked against PATH_MAX when first made
            if (host::LinkOpenFile(files_[k], again) != 0) {
                std::string why = Shown(to) + ": its temporary file was moved or replaced by someone else while "
                                              "it was written, and cannot be named again here: " +
                                  std::strerror(errno);
                undo();
                throw Refusal(why);
            }
            temporaries_[k] = again;
            std::strcpy(gSlots[k].path, again);
        }
        const std::string from = temporaries_[k];
        int result;
        if (force_) {
            result = host::RenameExchange(from, to);
            if (result == 0)
                exchanged[k] = true;  // the old volume now lies at the temporary name
            else if (errno == ENOENT || errno == EINVAL || errno == ENOSYS)
                result = host::RenameReplacing(from, to);  // nothing to replace, or no exchange here
        } else {
            // Never replaces a file that appeared since the check.
            result = host::RenameNoReplace(from, to);
        }
        if (result == 0 && !host::NamesOpenFile(to, files_[k])) {
            // Exchanged between the look and the rename: what came into
            // place is not the volume, and goes again.
            placed.push_back(k);
            std::string why = Shown(to) + ": the output directory was changed by someone else while the "
                                          "volume was put in place";
            undo();
            throw Refusal(why);
        }
        if (result != 0) {
            std::string why = errno == EEXIST
                                  ? Shown(v.path.u8string()) + ": exists (give --force to replace it)"
                                  : SystemError(v.path.u8string(), "cannot put the volume in place");
            undo();
            throw Refusal(why);
        }
        placed.push_back(k);
    }
    // Every volume is in place: the old ones go.
    for (size_t k = 0; k < count; ++k) {
        if (exchanged[k]) host::RemoveFile(temporaries_[k]);
        temporaries_[k].clear();
        gSlots[k].live = 0;
    }
    std::filesystem::path dir = plan_.volumes()[0].path.parent_path();
    host::SyncDirectory(dir.u8string());  // the new names last as well as the data
}

}  // namespace instset_create
