// instset's host on POSIX: the system calls themselves, iconv for the code
// pages, and the POSIX back end's DOS view for the loader's paths.
#include "tools/instset/host/host.h"

#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "platform/host_paths.h"

namespace instset {
namespace host {

const char kPathSeparators[] = "/";
const char kPathSeparator = '/';
const char kHostBuildFromOwnBuild[] = "";

// The final 1 overwrites any LOADER_DRIVES from the environment, so a mapping set by the user
// cannot leave host paths without a DOS form.
void StartProgram(int*, char***) {
    // The reader works in the DOS view; the host root as drive C: gives
    // every host path a DOS form.
    setenv("LOADER_DRIVES", "C=/", 1);
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

std::string OwnProgramPath() {
    // Grown until the link fits: readlink cuts a longer one without a word.
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", &buffer[0], buffer.size());
        if (n < 0) return "";
        // A link of exactly 256 bytes fills the first buffer and looks the same as a cut one, so
        // only a shorter count proves it whole; that link is read again with 512.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        if (buffer.size() >= (1u << 16)) return "";
        buffer.resize(buffer.size() * 2);
    }
}

// Works on the text alone: the path need not exist, and "a/../b" becomes "b" even where a is a
// symbolic link. On failure *absolute is left as it was.
bool AbsolutePath(const std::string& path, std::string* absolute, std::string* why) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) {
        *why = ec.message();
        return false;
    }
    *absolute = full.lexically_normal().string();
    return true;
}

// Relies on the drive mapping that StartProgram puts in the environment.
bool LoaderPathOfHostPath(const std::string& hostPath, std::string* loaderPath) {
    return platform::DosPathOfHostPath(hostPath, loaderPath);
}

bool HostPathOfLoaderPath(const char* loaderPath, std::string* hostPath) {
    return platform::HostPathOfDosPath(loaderPath, hostPath);
}

namespace {

void Fill(const struct stat& st, FileStatus* status) {
    status->isDirectory = S_ISDIR(st.st_mode);
    status->isRegular = S_ISREG(st.st_mode);
    status->executable = (st.st_mode & 0111) != 0;
    status->size = static_cast<uint64_t>(st.st_size);
    status->modified = static_cast<int64_t>(st.st_mtime);
}

// Folds a negative descriptor into kNoFile and leaves errno alone, so callers can still report the
// reason.
File Ours(int fd) { return fd < 0 ? kNoFile : static_cast<File>(fd); }
int Fd(File file) { return static_cast<int>(file); }

}  // namespace

bool StatusOf(const std::string& path, FileStatus* status, bool followLinks) {
    struct stat st;
    // For a link that leads nowhere stat fails with ENOENT, while lstat succeeds and describes the
    // link.
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
    Fill(st, status);
    return true;
}

// *target is written only when the result is true. realpath fails for a dangling link or a loop of
// links, which gives the empty target.
bool IsLink(const std::string& path, std::string* target) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    char resolved[PATH_MAX];
    *target = realpath(path.c_str(), resolved) != nullptr ? resolved : "";
    return true;
}

bool CanRead(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
File OpenRead(const std::string& path) { return Ours(open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

// mkstemp makes the file readable and writable by its owner alone; SetVolumeMode widens that
// later.
File CreateTemporary(char* pattern) { return Ours(mkstemp(pattern)); }

// Only an interrupted call is repeated. A short count goes back as it is, so a caller that needs
// all the bytes must loop.
int64_t Read(File file, void* buffer, size_t count) {
    for (;;) {
        ssize_t n = read(Fd(file), buffer, count);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// pread leaves the file position alone, so this can be mixed with Read on the same file.
int64_t ReadAt(File file, void* buffer, size_t count, uint64_t offset) {
    for (;;) {
        ssize_t n = pread(Fd(file), buffer, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

int64_t Write(File file, const void* buffer, size_t count) {
    for (;;) {
        ssize_t n = write(Fd(file), buffer, count);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

int64_t WriteAt(File file, const void* buffer, size_t count, uint64_t offset) {
    for (;;) {
        ssize_t n = pwrite(Fd(file), buffer, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// The null offsets make the system use and advance both files' own positions, so repeated calls
// carry on where the last one stopped. The count may be short.
int64_t CopyRange(File in, File out, size_t count) {
    for (;;) {
        ssize_t n = copy_file_range(Fd(in), nullptr, Fd(out), nullptr, count, 0);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// Device and inode number together identify a file, whatever name it goes by. Because lstat does
// not follow links, a symbolic link to the open file does not count as naming it.
bool NamesOpenFile(const std::string& path, File file) {
    struct stat named, open;
    return lstat(path.c_str(), &named) == 0 && fstat(Fd(file), &open) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

int LinkOpenFile(File file, char* pattern) {
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    // The open file itself, through the process's descriptor table: a
    // link planted at any name cannot come between.
    const std::string self = "/proc/self/fd/" + std::to_string(Fd(file));
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getentropy(random, sizeof random) != 0) return -1;
        // Each random byte picks one of the 62 letters: 200 % 62 is 14, which gives "O".
        for (size_t i = 0; i < 6; ++i) pattern[length - 6 + i] = kLetters[random[i] % 62];
        // The /proc entry is itself a symbolic link, so AT_SYMLINK_FOLLOW is needed to reach the
        // open file behind it. linkat never replaces an existing name; EEXIST leads to another
        // try, and any other error would meet the next name too.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, pattern, AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool StatusOfFile(File file, FileStatus* status) {
    struct stat st;
    if (fstat(Fd(file), &st) != 0) return false;
    Fill(st, status);
    return true;
}

bool SyncFile(File file) { return fsync(Fd(file)) == 0; }

void CloseFile(File file) { close(Fd(file)); }

bool SetVolumeMode(File file, bool executable) {
    // The umask can be read only by setting it, so it is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = executable ? 0777 : 0666;
    // fchmod does not apply the umask, so it is taken off here: with 022 an executable volume gets
    // 0755, another 0644.
    return fchmod(Fd(file), mode & ~mask) == 0;
}

int RemoveFile(const std::string& path) { return unlink(path.c_str()); }

int RenameNoReplace(const std::string& from, const std::string& to) {
    int result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // ENOSYS comes from a kernel without renameat2, EINVAL from a file system without the flag.
    // Other errors, EEXIST among them, are final.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // No such rename here: a hard link never replaces either.
        result = link(from.c_str(), to.c_str());
        // For a moment the file has both names; the old one goes only once the new one stands.
        if (result == 0) unlink(from.c_str());
    }
    return result;
}

int RenameReplacing(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str());
}

int RenameExchange(const std::string& from, const std::string& to) {
    // Both names must exist already; the swap is a single step, so neither is ever missing.
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
}

void SyncDirectory(const std::string& directory) {
    // An empty name stands for the working directory. A directory that cannot be opened is passed
    // over, as the function has no result to report it with.
    int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

platform::FileHandle OpenForReader(const std::string& path) {
    // The POSIX back end's file handles are the host's descriptors.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Descriptor 32768 would not fit the range allowed for a handle, so it is reported as too many
    // open files. errno is set after close, which may change it.
    if (fd > INT16_MAX) {
        close(fd);
        errno = EMFILE;
        return -1;
    }
    return static_cast<platform::FileHandle>(fd);
}

bool ConvertText(const char* to, const char* from, const std::string& in, std::string* out,
                 size_t* failedAt) {
    // On an unknown code page name *out stays untouched.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *failedAt = 0;
        return false;
    }
    // Four bytes for each input byte is ample for a single-byte page into UTF-8: 10 bytes get room
    // for 56.
    out->assign(in.size() * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = &(*out)[0];
    size_t outLeft = out->size();
    bool ok = true;
    while (inLeft > 0) {
        size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // A count above 0 is of characters replaced by a substitute: the
        // name would change, so that fails too.
        if (done != static_cast<size_t>(-1) && done != 0) {
            ok = false;
            break;
        }
        // Success means iconv took all the input, so inLeft is 0 and the loop ends.
        if (done != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) {  // no single-byte code page gets here; grow all the same
            size_t used = out->size() - outLeft;
            out->resize(out->size() * 2);
            // Resizing may move the buffer, so the write position is found again from the bytes
            // used.
            outPtr = &(*out)[used];
            outLeft = out->size() - used;
            continue;
        }
        // Here the input is invalid, cut short or has no counterpart. iconv stops in front of the
        // bad character, so "ab" followed by a stray 0xFF byte in UTF-8 gives offset 2.
        ok = false;
        break;
    }
    *failedAt = in.size() - inLeft;
    // Cuts the unused room off; after a failure the part converted so far remains.
    out->resize(out->size() - outLeft);
    iconv_close(cd);
    return ok;
}

char32_t UpperCaseLetter(char32_t c) {
    // Made once and kept for the life of the process. A locale of its own makes the result
    // independent of the user's settings: U+00E9 becomes U+00C9 even under LANG=C.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
}

}  // namespace host
}  // namespace instset
