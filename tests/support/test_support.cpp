#include "tests/support/test_support.h"

#include "platform/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/posix/seams.h"

using namespace platform;

namespace {

// The tests never open a window on the desktop of the developer who runs
// them: without a terminal the loader would turn to the display. A test of
// the desktop path sets its own display for the loader it starts.
struct NoDesktop {
    // Runs during static initialization, before main, so programs the tests start later inherit an
    // environment without these two variables.
    NoDesktop() {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
} noDesktop;

}  // namespace

namespace testing_support {

const char kCutShortReason[] = "The installation package is cut short and should be obtained again.";
const char kDamagedReason[] = "The installation package is damaged and should be obtained again.";
namespace {

// Deletes depth first, since rmdir takes only an empty directory. lstat keeps a symbolic link from
// being followed: the link is unlinked and its target stays. Failures are ignored, and a missing
// path simply returns.
void RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken away its own permissions on the directory; without them it could
        // be neither listed nor emptied.
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (struct dirent* e = readdir(d)) {
                // Following "." would recurse without end, and ".." would climb out of the tree
                // and delete its surroundings.
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                RemoveTree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Drains both pipes together, so a child that fills one never blocks.
void DrainPipes(int outFd, int errFd, std::string* out, std::string* err) {
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {out, err};
    int open = 2;
    while (open > 0) {
        // The timeout of -1 waits as long as it takes: a silent child holds the loop here until it
        // writes or closes its ends.
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // Any nonzero revents leads to a read, not just POLLIN, because a closed writer may be
            // reported as POLLHUP alone. The read then returns 0 and ends that stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // poll skips entries with a negative descriptor, so the finished pipe no longer
                // wakes it while the other is still drained. The descriptor itself stays open for
                // the caller to close.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

// An empty TMPDIR counts as unset and falls back to /tmp.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/loader-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable buffer with a terminating
    // zero, not the string's constant data.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

// root_ is built before this body runs, so C() and T() already have a directory to point into. The
// variable becomes, for instance, "C=/tmp/loader-test-ab12cd/c;T=/tmp/loader-test-ab12cd/t".
DriveSandbox::DriveSandbox() {
    const char* saved = std::getenv("LOADER_DRIVES");
    hadDrives_ = saved != nullptr;
    // Copied before setenv below, which may invalidate the pointer getenv returned.
    if (saved) savedDrives_ = saved;
    mkdir(C().c_str(), 0700);
    mkdir(T().c_str(), 0700);
    std::string map = "C=" + C() + ";T=" + T();
    setenv("LOADER_DRIVES", map.c_str(), 1);
    platform::seams::Reset();
}

// hadDrives_ tells an unset variable from an empty one, so each is put back as it was. The
// directories go last, when root_ is destroyed after this body.
DriveSandbox::~DriveSandbox() {
    platform::seams::Reset();
    if (hadDrives_)
        setenv("LOADER_DRIVES", savedDrives_.c_str(), 1);
    else
        unsetenv("LOADER_DRIVES");
}

// An empty rest gives the drive's own directory without a trailing slash; C("A/B") gives
// "<root>/c/A/B".
std::string DriveSandbox::C(const std::string& rest) const {
    return root_ / "c" + (rest.empty() ? "" : "/" + rest);
}
std::string DriveSandbox::T(const std::string& rest) const {
    return root_ / "t" + (rest.empty() ? "" : "/" + rest);
}

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
std::string Le16(uint16_t value) {
    std::string s(2, '\0');
    s[0] = static_cast<char>(value & 0xFF);
    s[1] = static_cast<char>(value >> 8);
    return s;
}

// Shifts out one byte per round, lowest first: 0x12345678 becomes 78 56 34 12.
std::string Le32(uint32_t value) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return s;
}

// The layout is kind (1 byte), name length (2), name, size (4), time (4), so a five-letter name
// gives 16 bytes. nameLength is not checked against name, which lets a test write a header whose
// length lies.
std::string RawHeader(uint8_t kind, uint16_t nameLength, const std::string& name, int32_t size,
                      int32_t time) {
    return std::string(1, static_cast<char>(kind)) + Le16(nameLength) + name +
           Le32(static_cast<uint32_t>(size)) + Le32(static_cast<uint32_t>(time));
}

// Kind 0, with both lengths taken from the real strings. A name over 65535 bytes would lose its
// high bits in the cast.
std::string FileEntry(const std::string& name, const std::string& data, int32_t time) {
    return RawHeader(0, static_cast<uint16_t>(name.size()), name, static_cast<int32_t>(data.size()),
                     time) +
           data;
}

// Kind 1 carries no data, so size and time are zero and the next entry follows the header
// directly.
std::string LinkEntry(const std::string& name) {
    return RawHeader(1, static_cast<uint16_t>(name.size()), name, 0, 0);
}

// Eleven bytes: six letters, a zero byte, then the offset of the first entry, counted from the
// start of the volume.
std::string Trailer(int32_t firstEntryOffset) {
    return std::string("KRVSIG", 6) + std::string(1, '\0') +
           Le32(static_cast<uint32_t>(firstEntryOffset));
}

std::string Volume1(const std::string& stub, int32_t required, const std::string& entries,
                    size_t tail) {
    // The 4 steps over the required-size field between stub and entries: a stub of 3128 bytes puts
    // the first entry at 3132.
    int32_t first = static_cast<int32_t>(stub.size() + 4);
    return stub + Le32(static_cast<uint32_t>(required)) + entries + Trailer(first) +
           std::string(tail, '\0');
}

// There is no required-size field here, so the first entry starts right at lead, which is 0 when
// the entries open the volume.
std::string LaterVolume(const std::string& entries, size_t lead) {
    return Filler(lead, 7) + entries + Trailer(static_cast<int32_t>(lead));
}

// A linear congruential generator on wrapping 32-bit arithmetic, so the same seed gives the same
// bytes on each run, and a shorter filler is the start of a longer one. The letter comes from the
// upper 16 bits, as the low bits of such a generator repeat quickly. Seed 0 starts at x = 1; the
// first step gives 1103527590, whose upper half 16838 leaves 16 modulo 26, the letter 'q'.
std::string Filler(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>('a' + (x >> 16) % 26);  // lower case: never "KRVSIG"
    }
    return s;
}

namespace {
const size_t kPeHeader = 64;                    // e_lfanew
const size_t kOptionalHeader = kPeHeader + 24;  // after "PE\0\0" and the COFF header
}  // namespace

// 88 + 108 = 196 for PE32+ and 88 + 92 = 180 for PE32, whose optional header has narrower address
// fields.
size_t PeDirectoryCount(bool pe32Plus) { return kOptionalHeader + (pe32Plus ? 108 : 92); }
// Skips the four-byte count and the first four directories of eight bytes each: 232 for PE32+, 216
// for PE32.
size_t PeSecurityEntry(bool pe32Plus) { return PeDirectoryCount(pe32Plus) + 4 + 4 * 8; }

// at + 4 must not pass the end of bytes: replace would then lengthen the string, or throw when at
// itself lies beyond it.
void Put32(std::string* bytes, size_t at, uint32_t value) { bytes->replace(at, 4, Le32(value)); }

// The headers lie in the first 512 bytes and the section's data in the second 512, so the overlay
// starts at offset 1024. Bytes not set here stay zero.
std::string PeProgram(bool pe32Plus, const std::string& overlay) {
    std::string pe(1024, '\0');
    auto put16 = [&](size_t at, uint16_t value) { pe.replace(at, 2, Le16(value)); };
    auto put32 = [&](size_t at, uint32_t value) { Put32(&pe, at, value); };
    pe[0] = 'M';
    pe[1] = 'Z';
    put32(0x3C, kPeHeader);
    pe.replace(kPeHeader, 4, std::string("PE\0\0", 4));
    // The fixed fields plus 16 directories of 8 bytes: 112 + 128 = 240, or 96 + 128 = 224.
    const uint16_t optionalSize = pe32Plus ? 240 : 224;
    put16(kPeHeader + 4, pe32Plus ? 0x8664 : 0x014C);  // machine
    put16(kPeHeader + 6, 1);                           // sections
    put16(kPeHeader + 20, optionalSize);
    put16(kPeHeader + 22, pe32Plus ? 0x0022 : 0x0102);  // executable
    const size_t o = kOptionalHeader;
    put16(o, pe32Plus ? 0x20B : 0x10B);
    put32(o + 16, 0x1000);  // entry point
    if (pe32Plus)
        put32(o + 28, 0x1);  // image base 0x140000000
    else
        put32(o + 28, 0x400000);
    put32(o + 32, 0x1000);  // section alignment
    put32(o + 36, 512);     // file alignment
    put16(o + 40, 6);       // operating system version
    put16(o + 48, 6);       // subsystem version
    put32(o + 56, 0x2000);  // size of image
    put32(o + 60, 512);     // size of headers
    put16(o + 68, 2);       // Windows GUI
    put32(PeDirectoryCount(pe32Plus), 16);
    // The section table follows the optional header directly, at 328 for PE32+ or 312 for PE32.
    // Its position must agree with the optionalSize stored above, which is how a reader finds it.
    const size_t section = o + optionalSize;
    pe.replace(section, 8, std::string(".text\0\0\0", 8));
    put32(section + 8, 0x1000);       // virtual size
    put32(section + 12, 0x1000);      // virtual address
    put32(section + 16, 512);         // raw size
    put32(section + 20, 512);         // raw data
    put32(section + 36, 0x60000020);  // code, readable, executable
    // The entry point 0x1000 is the section's first byte, kept at file offset 512; 0xC3 is a plain
    // return instruction.
    pe[512] = static_cast<char>(0xC3);
    return pe + overlay;
}

std::string CertificateEntry(const std::string& data, uint16_t revision, uint16_t type) {
    std::string entry = Le32(static_cast<uint32_t>(8 + data.size())) + Le16(revision) + Le16(type) + data;
    // The stored length leaves out this padding: 5 bytes of data give a length of 13 and 3 zero
    // bytes, 16 in all. The outer % 8 keeps an entry that already fits from gaining eight more.
    return entry + std::string((8 - entry.size() % 8) % 8, '\0');
}

void WriteFile(const std::string& hostPath, const std::string& bytes) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream bad as well, so this one test covers opening and writing.
    if (!out) throw std::runtime_error("cannot write " + hostPath);
}

// A file that cannot be opened gives an empty string, not an error, and callers test for that.
// Reading to the end instead of asking for the size also suits /proc files, which report size 0.
std::string ReadFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat makes a dangling symbolic link count as existing.
bool FileExists(const std::string& hostPath) {
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0;
}

// Follows links, unlike FileExists, and gives whole seconds; -1 stands for a failed stat.
int64_t ModificationTime(const std::string& hostPath) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

void SetModificationTime(const std::string& hostPath, int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    // The access time is set along with the modification time, both to a whole second.
    times[1] = times[0];
    utimensat(AT_FDCWD, hostPath.c_str(), times, 0);
}

// A directory that cannot be opened gives the same empty list as an empty one. The names are
// sorted because readdir promises no order.
std::vector<std::string> ListDirectory(const std::string& hostPath) {
    std::vector<std::string> names;
    if (DIR* d = opendir(hostPath.c_str())) {
        while (struct dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// execv does not search PATH, so argv[0] must be a path. An exit code of 127 can mean that the
// program could not be started.
RunResult RunProgram(const std::vector<std::string>& argv) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // _exit leaves the copied test process without running its exit handlers or flushing its
        // buffered output a second time.
        _exit(127);
    }
    // While the parent held these write ends, its own reads would never see the end of the output
    // and DrainPipes would not return.
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result{-1, "", ""};
    // Must come before waitpid: a child blocked on a full pipe would never exit.
    DrainPipes(outPipe[0], errPipe[0], &result.out, &result.err);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// The wait status is returned undecoded, so callers can tell death by a signal from an exit code
// with the W macros.
int InterruptInstset(const std::vector<std::string>& args, int ignored, const std::function<bool()>& begun,
                     int signal) {
    std::vector<std::string> argv{InstsetPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across execv, while a handler would be reset. The :: is
        // needed because the parameter named signal hides the function.
        if (ignored != 0) ::signal(ignored, SIG_IGN);
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    bool seen = false;
    auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(kHangLimitSeconds);
    while (!seen && std::chrono::steady_clock::now() < hang) {
        seen = begun();
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // EXPECT and not ASSERT: after a hang the child must still be signalled and reaped below.
    EXPECT_TRUE(seen) << "the command's work never began";
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The condition is looked at before the clock, so it is tested at least once even with 0 seconds.
bool WaitUntil(const std::function<bool()>& condition, int seconds) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

long BlockedInSystemCall(pid_t pid, pid_t tid) {
    // "NUMBER ARGS..." while blocked, "running" while not, "-1 ..." outside
    // any call.
    std::string line = ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    // Only a leading digit means a blocked call. "running", "-1 ..." and the empty text of a
    // vanished thread all end here; from "230 0x0 ..." strtol takes 230 and stops at the space.
    if (line.empty() || line[0] < '0' || line[0] > '9') return -1;
    return std::strtol(line.c_str(), nullptr, 10);
}

std::string InstsetPath() {
    const char* path = std::getenv("INSTSET");
    return path ? path : "build/bin/instset";
}

// Works on a copy because the process name and /proc's exe link come from the file that is
// executed. dir_ is declared before path_ and so exists when path_ is formed.
NamedProcess::NamedProcess(const std::string& name) : path_(dir_ / name) {
    std::string image = ReadFile("/bin/sleep");
    if (image.empty()) throw std::runtime_error("cannot read /bin/sleep");
    WriteFile(path_, image);
    chmod(path_.c_str(), 0755);
}

// The process is stopped before dir_ is destroyed and its program file deleted.
NamedProcess::~NamedProcess() { Stop(); }

std::vector<std::string> AsNobody(const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobodyUid),
                                        "--regid=" + std::to_string(kNobodyGid), "--clear-groups"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

void NamedProcess::Start() { StartCommand({path_, "3600"}); }

void NamedProcess::StartAsNobody() {
    // The other user must reach the copy.
    chmod(dir_.path().c_str(), 0755);
    StartCommand(AsNobody({path_, "3600"}));
}

void NamedProcess::StartCommand(const std::vector<std::string>& argv) {
    // A second start while one runs does nothing, so pid_ keeps naming the one child that Stop
    // must reap.
    if (pid_ > 0) return;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    // Running once /proc shows the new program, not the forked test (or
    // setpriv).
    std::string link = "/proc/" + std::to_string(pid_) + "/exe";
    bool started = WaitUntil([&] {
        char exe[4096];
        // readlink adds no terminating zero, so the string is built from the returned length.
        ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        return n > 0 && std::string(exe, static_cast<size_t>(n)) == path_;
    });
    // pid_ is still set when this throws, so the destructor kills and reaps the child.
    if (!started) throw std::runtime_error("the process " + path_ + " did not start");
}

void NamedProcess::Stop() {
    // Also keeps kill from getting -1, which would signal every process the test is allowed to
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Keeps the pointer name, not a copy, so the string must outlive the guard, as a literal does. Two
// guards on one variable must end in reverse order to bring back the first value.
EnvGuard::EnvGuard(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    had_ = value != nullptr;
    if (had_) saved_ = value;
}
EnvGuard::~EnvGuard() {
    if (had_)
        setenv(name_, saved_.c_str(), 1);
    else
        unsetenv(name_);
}
void EnvGuard::Set(const std::string& value) { setenv(name_, value.c_str(), 1); }
void EnvGuard::Unset() { unsetenv(name_); }

LoaderContext ClearedContext() {
    LoaderContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    return ctx;
}

namespace {
const char kSetpriv[] = "/usr/bin/setpriv";
}  // namespace

// Asks for root first, so without root the reason is the same whether or not setpriv is installed.
std::string WhyNoOtherUser() {
    if (geteuid() != 0) return "acting as another user needs root (setpriv --reuid)";
    if (access(kSetpriv, X_OK) != 0) return std::string(kSetpriv) + " is not installed";
    return std::string();
}

std::vector<std::string> AsUser(uid_t uid) {
    std::string id = std::to_string(uid);
    // "--" ends setpriv's own options, so arguments of the program that start with a dash reach it
    // untouched.
    return {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
}

// setpriv replaces itself with the program, so the exit code is the program's, or setpriv's own
// when it cannot start it.
RunResult RunAsUser(uid_t uid, std::vector<std::string> argv) {
    std::vector<std::string> command = AsUser(uid);
    command.insert(command.end(), argv.begin(), argv.end());
    return RunProgram(command);
}

RaceAttacker::RaceAttacker(uid_t uid, const std::vector<std::string>& args) {
    std::vector<std::string> command = AsUser(uid);
    command.push_back(RACE_ATTACKER);
    command.insert(command.end(), args.begin(), args.end());
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], 1);
        std::vector<char*> argv;
        for (std::string& a : command) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    out_ = pipeFds[0];
    if (pid_ < 0) return;
    // Its first line, once the watch is set.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangLimitSeconds);
    while (said_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd fd = {out_, POLLIN, 0};
        if (poll(&fd, 1, 1000) <= 0) continue;
        char buffer[256];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        said_.append(buffer, static_cast<size_t>(n));
    }
    ready_ = said_.rfind("ready\n", 0) == 0;
    if (ready_) said_.erase(0, 6);
}

int RaceAttacker::Finish(std::string* said) {
    int code = -1;
    if (pid_ > 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangLimitSeconds);
        for (;;) {
            struct pollfd fd = {out_, POLLIN, 0};
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0 || poll(&fd, 1, left) <= 0) break;
            char buffer[256];
            ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) break;
            said_.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
    }
    if (said != nullptr) *said = said_;
    return code;
}

RaceAttacker::~RaceAttacker() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
}

}  // namespace testing_support

namespace testing_support {

const char kNobodyToAskLine[] =
    "loader: no other directory for the temporary files can be asked for: there is no terminal on standard input and no desktop. Set TMPDIR to a directory of your own with room, or start the installation in a terminal.\n";

std::string HostPathOf(const std::string& dosPath) {
    std::string host;
    if (platform::HostPathOfDosPath(dosPath.c_str(), &host)) return host;
    return dosPath;
}

}  // namespace testing_support
