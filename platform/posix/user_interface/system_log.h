// The system log, for a run that has nobody to show a message to.
#pragma once

namespace platform {
namespace posix {

// Writes a message box's caption and text as one line of the system log
// (syslog, facility user, priority warning); line breaks and other control
// characters become blanks. Nothing happens where no log is listening.
// The line goes to /dev/log as "<12>loader[PID]: CAPTION: TEXT", a datagram
// or, where the log listens on a stream, the message and a zero byte.
void LogMessage(const char* caption, const char* text);

// LogMessage to the log socket at socketPath.
void LogMessageAt(const char* socketPath, const char* caption, const char* text);

}  // namespace posix
}  // namespace platform
