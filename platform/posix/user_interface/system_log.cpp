// syslog(3) writes to the local log socket itself: the static stub needs
// no library or service for it at run time.
#include "platform/posix/user_interface/system_log.h"

#include <syslog.h>

#include <string>

namespace platform {
namespace posix {

void LogMessage(const char* caption, const char* text) {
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
    openlog("loader", LOG_PID, LOG_USER);
    syslog(LOG_WARNING, "%s", line.c_str());
    closelog();
}

}  // namespace posix
}  // namespace platform
