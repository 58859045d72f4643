// The line goes to the local log socket straight, as syslog(3) sends it,
// without the time stamp: the log daemon stamps what it receives (journald
// and rsyslog take their own time in any case). syslog(3) itself would
// bring the C library's time zone reader and with it scanf and the
// floating-point conversions, some 130 KB of the static stub.
#include "platform/posix/user_interface/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/system/errno_kept.h"

namespace platform {
namespace posix {
namespace {

// Facility user (1) times 8 plus priority warning (4).
const char kPriority[] = "<12>";

// Sends message over a socket of the given type connected to path. False
// when the socket there is of the other type, true otherwise (sent, or
// nothing listening: a message that finds no log is dropped).
bool SendTo(const char* path, int type, const std::string& message) {
    struct sockaddr_un address;
    if (std::strlen(path) >= sizeof address.sun_path) return true;
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    bool rightType = true;
    if (connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0) {
        // A datagram is the message; a stream ends each message with a
        // zero byte, as syslog(3) has it.
        const size_t length = message.size() + (type == SOCK_STREAM ? 1 : 0);
        size_t done = 0;
        while (done < length) {
            ssize_t n = send(fd, message.c_str() + done, length - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || type == SOCK_DGRAM) break;
            done += static_cast<size_t>(n);
        }
    } else {
        rightType = errno != EPROTOTYPE;
    }
    close(fd);
    return rightType;
}

}  // namespace

void LogMessageAt(const char* socketPath, const char* caption, const char* text) {
    ErrnoKept keep;
    std::string line = caption != nullptr ? caption : "";
    line += ": ";
    bool blank = true;  // no blank after the colon's
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool control = c < 0x20 || c == 0x7F;
        if (control) {
            if (!blank) line += ' ';
            blank = true;
            continue;
        }
        line += static_cast<char>(c);
        blank = false;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const std::string message = std::string(kPriority) + "loader[" + std::to_string(getpid()) + "]: " + line;
    if (!SendTo(socketPath, SOCK_DGRAM, message)) SendTo(socketPath, SOCK_STREAM, message);
}

void LogMessage(const char* caption, const char* text) { LogMessageAt("/dev/log", caption, text); }

}  // namespace posix
}  // namespace platform
