// The system log's line, received on a real socket of the test's own as the
// log daemon receives it on /dev/log: a datagram, or a message ended by a
// zero byte on a stream; nothing and no change of errno where nobody listens.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/user_interface/system_log.h"
#include "tests/support/test_support.h"

namespace {

// A socket of the given type bound at path (a stream one listening).
int BoundSocket(const std::string& path, int type) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    if (type == SOCK_STREAM && listen(fd, 4) != 0) return -1;
    return fd;
}

// What the log received: the datagrams, or the bytes of each stream
// connection made so far, one string each.
std::vector<std::string> Received(int fd, int type) {
    std::vector<std::string> got;
    char buffer[8192];
    if (type == SOCK_DGRAM) {
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
            got.emplace_back(buffer, static_cast<size_t>(n));
        return got;
    }
    for (int peer; (peer = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
        std::string bytes;
        // The sender has written and closed: read to the end.
        for (ssize_t n; (n = recv(peer, buffer, sizeof buffer, 0)) != 0;) {
            if (n < 0 && errno == EAGAIN) break;
            if (n < 0) continue;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        close(peer);
        got.push_back(bytes);
    }
    return got;
}

TEST(SystemLog, TheLineReachesTheLogOnEitherKindOfSocket) {
    const std::string tag = "<12>loader[" + std::to_string(getpid()) + "]: ";
    const std::string longText(3000, 'x');
    struct Case {
        const char* what;
        const char* caption;
        const char* text;
        std::string line;  // after the tag
    } cases[] = {
        {"one line", "Vantrel Installation Loader", "The package is damaged.",
         "Vantrel Installation Loader: The package is damaged."},
        {"line breaks and controls become one blank each run", "Cap", "One\n\nTwo\tThree\x7f\r\nFour\n",
         "Cap: One Two Three Four"},
        {"a text that starts with a break", "Cap", "\nAfter", "Cap: After"},
        {"no caption and no text", nullptr, nullptr, ":"},
        {"a long text", "Cap", longText.c_str(), "Cap: " + longText},
    };
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        testing_support::TempDir dir;
        const std::string path = dir / "log";
        int log = BoundSocket(path, type);
        ASSERT_GE(log, 0) << std::strerror(errno);
        if (type == SOCK_STREAM) {
            ASSERT_EQ(fcntl(log, F_SETFL, O_NONBLOCK), 0);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (type == SOCK_DGRAM ? ", datagram" : ", stream"));
            errno = ENOSPC;
            platform::posix::LogMessageAt(path.c_str(), c.caption, c.text);
            EXPECT_EQ(errno, ENOSPC) << "the caller's errno is kept";
            std::vector<std::string> got = Received(log, type);
            ASSERT_EQ(got.size(), 1u);
            const std::string want = tag + c.line + (type == SOCK_STREAM ? std::string(1, '\0') : "");
            EXPECT_EQ(got[0], want);
        }
        close(log);
    }
}

TEST(SystemLog, WithNobodyListeningNothingHappens) {
    testing_support::TempDir dir;
    const std::string missing = dir / "log";
    // A socket file whose listener has gone, and a plain file.
    int gone = BoundSocket(dir / "gone", SOCK_DGRAM);
    ASSERT_GE(gone, 0);
    close(gone);
    testing_support::WriteFile(dir / "plain", "");
    const std::string tooLong = "/" + std::string(200, 'a');
    for (const std::string& path : {missing, dir / "gone", dir / "plain", tooLong}) {
        SCOPED_TRACE(path);
        errno = EIO;
        platform::posix::LogMessageAt(path.c_str(), "Cap", "Text");
        EXPECT_EQ(errno, EIO);
    }
    EXPECT_EQ(testing_support::ReadFile(dir / "plain"), "");
}

}  // namespace
