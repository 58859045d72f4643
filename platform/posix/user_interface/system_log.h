// The system log, for a run that has nobody to show a message to.
#pragma once

namespace platform {
namespace posix {

// Writes a message box's caption and text as one line of the system log
// (syslog, facility user, priority warning); line breaks and other control
// characters become blanks. Nothing happens where no log is listening.
void LogMessage(const char* caption, const char* text);

}  // namespace posix
}  // namespace platform
