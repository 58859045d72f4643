// Writing the volumes of a planned install set, whole or not at all.
#include "tools/instset/set_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "installset/installset.h"
#include "tools/instset/codepage.h"
#include "tools/instset/end_signals.h"
#include "tools/instset/manifest_writer.h"

using namespace platform;

namespace instset_create {
namespace {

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
    volatile sig_atomic_t live;
};
TempSlot* gSlots = nullptr;
size_t gSlotCount = 0;
instset::EndSignalActions gFound;  // the actions the command found

extern "C" void RemoveTemporariesAndDie(int signal) {
    for (size_t i = 0; i < gSlotCount; ++i)
        if (gSlots[i].live) unlink(gSlots[i].path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Holds the three signals off for its lifetime.
class SignalsHeld {
public:
    SignalsHeld() { instset::BlockEndSignals(&saved_); }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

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
    VolumeOutput(int fd, std::string name, Progress& progress)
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
        int in = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) throw Refusal(SystemError(file.path, "cannot read"));
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{in};
        struct stat st;
        if (fstat(in, &st) != 0) throw Refusal(SystemError(file.path, "cannot read"));
        if (static_cast<uint64_t>(st.st_size) != file.size)
            throw Refusal(Shown(file.path) + ": changed while the set was written (" +
                          std::to_string(file.size) + " bytes when examined, now " +
                          std::to_string(st.st_size) + ")");
        uint64_t left = file.size;
        if (left >= kSmallFile && copyRange_ && hash == nullptr) {
            Flush();
            while (left > 0) {
                size_t chunk = static_cast<size_t>(left < kCopyRangeChunk ? left : kCopyRangeChunk);
                ssize_t n = copy_file_range(in, nullptr, fd_, nullptr, chunk, 0);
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
            ssize_t n = read(in, buffer_.get() + used_, want);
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
            ssize_t n = write(fd_, buffer_.get() + done, used_ - done);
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
    int fd_;
    std::string name_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    Progress& progress_;
    static bool copyRange_;
};

bool VolumeOutput::copyRange_ = true;

namespace {

mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The volume as the reader sees it: the first signature from 2064 bytes
// before the end must be the planned trailer, with the planned offset.
void CheckAsReader(int fd, const VolumePlan& v) {
    const std::string name = v.path.string();
    struct stat st;
    if (fstat(fd, &st) != 0) throw Refusal(SystemError(name, "cannot check"));
    if (static_cast<uint64_t>(st.st_size) != v.length)
        throw Refusal(Shown(name) + ": written " + std::to_string(st.st_size) + " bytes, planned " +
                      std::to_string(v.length));
    std::string window(static_cast<size_t>(kTrailerWindow), '\0');
    off_t at = static_cast<off_t>(v.length) - kTrailerWindow;
    size_t done = 0;
    while (done < window.size()) {
        ssize_t n = pread(fd, &window[done], window.size() - done, at + static_cast<off_t>(done));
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
    : plan_(plan), force_(force), progress_(progress), temporaries_(plan.volumes().size()) {
    gSlots = new TempSlot[temporaries_.size()]();
    gSlotCount = temporaries_.size();
    // A signal ignored when the command started (nohup) stays ignored.
    instset::CatchEndSignals(RemoveTemporariesAndDie, &gFound);
    // A file-size limit then fails the write (EFBIG) instead of killing
    // the process with its temporaries left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

SetWriter::~SetWriter() {
    {
        SignalsHeld held;
        for (size_t i = 0; i < temporaries_.size(); ++i) {
            if (!temporaries_[i].empty()) unlink(temporaries_[i].c_str());
            gSlots[i].live = 0;
        }
        instset::RestoreEndSignals(gFound);
        delete[] gSlots;
        gSlots = nullptr;
        gSlotCount = 0;
    }
}

void SetWriter::CheckTargets() const {
    for (const VolumePlan& v : plan_.volumes()) {
        struct stat st;
        if (lstat(v.path.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            throw Refusal(SystemError(v.path.string(), "cannot check the output"));
        }
        if (S_ISDIR(st.st_mode)) throw Refusal(Shown(v.path.string()) + ": is a directory");
        if (!force_) throw Refusal(Shown(v.path.string()) + ": exists (give --force to replace it)");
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
    const std::string name = v.path.string();
    std::filesystem::path dir = v.path.parent_path();
    std::string pattern = (dir / ("." + v.fileName + ".XXXXXX")).string();
    if (pattern.size() >= PATH_MAX) throw Refusal(Shown(name) + ": the path is too long");

    int fd;
    {
        SignalsHeld held;
        std::strcpy(gSlots[index].path, pattern.c_str());
        fd = mkstemp(gSlots[index].path);
        if (fd < 0) throw Refusal(SystemError(name, "cannot create a temporary file beside it"));
        temporaries_[index] = gSlots[index].path;
        gSlots[index].live = 1;
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) close(fd);
        }
    } closer{fd};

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
    mode_t mode = 0666;
    struct stat st;
    if (v.number == 1 && stat(plan_.sources()[0].path.c_str(), &st) == 0 &&
        (st.st_mode & 0111) != 0)
        mode = 0777;
    if (fchmod(fd, mode & ~CurrentUmask()) != 0) throw Refusal(SystemError(name, "cannot write"));
    if (fsync(fd) != 0) throw Refusal(SystemError(name, "cannot write"));
    CheckAsReader(fd, v);
    close(fd);
    closer.fd = -1;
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
    const std::string name = v.path.string();
    std::string manifest = ManifestBytes(plan_.volumes(), plan_.sources(), &hashes_);
    if (manifest.size() != plan_.manifestLength()) throw Refusal(Shown(name) + ": the manifest changed its length");
    int fd = open(temporaries_[0].c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw Refusal(SystemError(name, "cannot write the manifest"));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    size_t done = 0;
    while (done < manifest.size()) {
        ssize_t n = pwrite(fd, manifest.data() + done, manifest.size() - done,
                           static_cast<off_t>(plan_.manifestOffset() + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Refusal(SystemError(name, "cannot write the manifest"));
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) throw Refusal(SystemError(name, "cannot write the manifest"));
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
            const char* to = plan_.volumes()[i].path.c_str();
            if (!exchanged[i]) {
                unlink(to);
            } else if (renameat2(AT_FDCWD, temporaries_[i].c_str(), AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
                unlink(temporaries_[i].c_str());  // the new volume, back at the temporary name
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
        const char* from = temporaries_[k].c_str();
        const char* to = v.path.c_str();
        int result;
        if (force_) {
            result = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
            if (result == 0)
                exchanged[k] = true;  // the old volume now lies at the temporary name
            else if (errno == ENOENT || errno == EINVAL || errno == ENOSYS)
                result = rename(from, to);  // nothing to replace, or no exchange here
        } else {
            // Never replaces a file that appeared since the check.
            result = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
            if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
                result = link(from, to);
                if (result == 0) unlink(from);
            }
        }
        if (result != 0) {
            std::string why = errno == EEXIST
                                  ? Shown(v.path.string()) + ": exists (give --force to replace it)"
                                  : SystemError(v.path.string(), "cannot put the volume in place");
            undo();
            throw Refusal(why);
        }
        placed.push_back(k);
    }
    // Every volume is in place: the old ones go.
    for (size_t k = 0; k < count; ++k) {
        if (exchanged[k]) unlink(temporaries_[k].c_str());
        temporaries_[k].clear();
        gSlots[k].live = 0;
    }
    std::filesystem::path dir = plan_.volumes()[0].path.parent_path();
    int dirFd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);  // the new names last as well as the data
        close(dirFd);
    }
}

}  // namespace instset_create
