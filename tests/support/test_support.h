// Shared test support: a sandbox of drives in a temporary directory, byte
// builders for install sets written by hand (independent of instset
// create, so the reader and the writer check each other), file helpers and
// a process runner.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loader/loader.h"

namespace testing_support {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Drives C: and T: as directories of a TempDir (LOADER_DRIVES is set for
// the test and put back afterwards); every platform seam is reset on entry
// and on exit.
class DriveSandbox {
public:
    DriveSandbox();
    ~DriveSandbox();
    std::string C(const std::string& rest = "") const;  // host path below C:
    std::string T(const std::string& rest = "") const;  // host path below T:
    const TempDir& root() const { return root_; }

private:
    TempDir root_;
    std::string savedDrives_;
    bool hadDrives_;
};

// --------------------------------------------------------- byte builders

std::string Le16(uint16_t value);
std::string Le32(uint32_t value);

// An entry header and data exactly as the layout has them.
std::string FileEntry(const std::string& name, const std::string& data, int32_t time);
std::string LinkEntry(const std::string& name);
// Header with every field given, for damaged cases.
std::string RawHeader(uint8_t kind, uint16_t nameLength, const std::string& name, int32_t size,
                      int32_t time);
std::string Trailer(int32_t firstEntryOffset);

// Volume 1: stub, required size, entries, trailer, then `tail` bytes that
// are never read. The first-entry offset is stub.size() + 4.
std::string Volume1(const std::string& stub, int32_t required, const std::string& entries,
                    size_t tail = 0);
// A later volume: `lead` bytes, entries, trailer.
std::string LaterVolume(const std::string& entries, size_t lead = 0);

// The caption of the loader's message boxes and windows.
constexpr char kLoaderCaption[] = "Vantrel Installation Loader";
// How a message box begins on the terminal: an empty line, then the
// caption in brackets on a line of its own.
inline std::string TerminalBoxHead() { return std::string("\n[") + kLoaderCaption + "]\n"; }

// The second line of a report where no system error explains the failure:
// the package is cut short, or otherwise damaged.
extern const char kCutShortReason[];
extern const char kDamagedReason[];

// The line on standard error (and in the system log, after "loader: ")
// of a run that would ask for a directory and has nobody to ask.
extern const char kNobodyToAskLine[];

// The host path that a DOS path stands for in the drive map as it is now,
// as the loader's messages name it; the DOS path itself where it stands
// for none.
std::string HostPathOf(const std::string& dosPath);

// The package's exit statuses as its help, README.md and instset(1) give
// them (written out here, so that a change of the table fails the tests).
namespace package_exit {
const int kDone = 0;
const int kDamaged = 1;
const int kUsage = 2;
const int kNoRoom = 3;
const int kCancelled = 4;
const int kNotStarted = 5;
const int kAnotherRunning = 6;
const int kNoWorkDirectory = 7;
inline int Signalled(int number) { return 128 + number; }
}  // namespace package_exit

// Deterministic filler of a given size (no "KRVSIG" in it).
std::string Filler(size_t size, unsigned seed = 1);

// A small Windows program that the signing tools accept: DOS header, PE
// header, optional header (PE32+ by default, else PE32) with 16 data
// directories, one section of 512 bytes; 1024 bytes, then `overlay` bytes.
std::string PeProgram(bool pe32Plus = true, const std::string& overlay = "");
// Offsets in a PeProgram: the security directory entry (offset, size) and
// the directory count before the directories.
size_t PeSecurityEntry(bool pe32Plus = true);
size_t PeDirectoryCount(bool pe32Plus = true);
// A certificate-table entry: length, revision, type, then `data` padded to
// eight bytes.
std::string CertificateEntry(const std::string& data, uint16_t revision = 0x0200, uint16_t type = 2);
// Overwrites four bytes of `bytes` at `at` with a little-endian value.
void Put32(std::string* bytes, size_t at, uint32_t value);

// ------------------------------------------------------------------ files

void WriteFile(const std::string& hostPath, const std::string& bytes);
std::string ReadFile(const std::string& hostPath);
bool FileExists(const std::string& hostPath);
int64_t ModificationTime(const std::string& hostPath);
std::vector<std::string> ListDirectory(const std::string& hostPath);  // sorted names
void SetModificationTime(const std::string& hostPath, int64_t seconds);

// -------------------------------------------------------------- processes

// How long a test waits for what another process or thread does before it
// calls it a hang. Generous on purpose: a wait ends as soon as its event
// comes, and a loaded two-core machine running the sanitizers' build beside
// other tests may take many times as long as a quiet one. Nothing is timed
// against it.
const int kHangLimitSeconds = 180;

// Looks at the condition every 10 ms until it holds; false when it still
// does not after `seconds`.
bool WaitUntil(const std::function<bool()>& condition, int seconds = kHangLimitSeconds);

// The number of the system call that thread `tid` of process `pid` is
// blocked in (as /proc shows it), or -1 while it runs or cannot be seen.
long BlockedInSystemCall(pid_t pid, pid_t tid);

struct RunResult {
    int exitCode;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};
// Runs argv[0] with the arguments; stdin is /dev/null.
RunResult RunProgram(const std::vector<std::string>& argv);
// The instset binary under test (from the INSTSET environment variable).
std::string InstsetPath();

// Starts instset with args, its standard output and error on /dev/null and
// `ignored` (0 for none) ignored as by nohup; sends it `signal` once
// `begun` holds (looked at every 0.5 ms, so that the command is met in the
// middle of its work; a hang gives up at kHangLimitSeconds) and returns its
// wait status.
int InterruptInstset(const std::vector<std::string>& args, int ignored, const std::function<bool()>& begun,
                     int signal);

// The machine's account "nobody", for the tests that need a real local
// account other than root (one with a name and a home in the password
// database), and argv as a command that runs it as nobody, with no
// supplementary groups. Only root can start it.
const uid_t kNobodyUid = 65534;
const gid_t kNobodyGid = 65534;
std::vector<std::string> AsNobody(const std::vector<std::string>& argv);

// A program that runs under a name of the test's choice (a copy of sleep),
// for the module lookups: "_ZURAD" runs while the object has started it.
class NamedProcess {
public:
    explicit NamedProcess(const std::string& name);
    ~NamedProcess();  // stops it
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;
    void Start();
    void StartAsNobody();  // as nobody (the test must run as root)
    void Stop();  // kills and reaps it, so it is gone from /proc
    pid_t pid() const { return pid_; }

private:
    void StartCommand(const std::vector<std::string>& argv);
    TempDir dir_;
    std::string path_;
    pid_t pid_ = -1;
};

// Sets or unsets an environment variable for one test and puts it back.
class EnvGuard {
public:
    explicit EnvGuard(const char* name);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    void Set(const std::string& value);
    void Unset();

private:
    const char* name_;
    bool had_;
    std::string saved_;
};

// A cleared LoaderContext, as WinMain leaves it.
LoaderContext ClearedContext();

// ------------------------------------------------------------ other users

// User ids of no account: another user on the machine (the one who
// plants and races), and the user attacked, who runs the package when the
// test itself must stay root.
const uid_t kOtherUser = 64123;
const uid_t kVictimUser = 64124;

// Empty when the test can act as another user (it runs as root and setpriv
// is installed); otherwise the reason, for GTEST_SKIP.
std::string WhyNoOtherUser();

// The setpriv command line that runs the rest as uid, with the group of
// the same number and no supplementary groups.
std::vector<std::string> AsUser(uid_t uid);

// Runs argv as uid (stdin /dev/null, output collected).
RunResult RunAsUser(uid_t uid, std::vector<std::string> argv);

// tests/support/race_attacker run as another user, started and watching
// once the constructor returns (ready() says whether it is). Finish waits
// for its end (a deadline only against a hang; it is killed then) and
// gives what it said ("acted NAME\n" when it acted) and its exit code.
class RaceAttacker {
public:
    RaceAttacker(uid_t uid, const std::vector<std::string>& args);
    ~RaceAttacker();
    RaceAttacker(const RaceAttacker&) = delete;
    RaceAttacker& operator=(const RaceAttacker&) = delete;
    bool ready() const { return ready_; }
    int Finish(std::string* said);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ready_ = false;
    std::string said_;
};

}  // namespace testing_support
