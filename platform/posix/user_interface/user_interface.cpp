// The one decision where the user interface goes.
#include "platform/posix/user_interface/user_interface.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace posix {
namespace {

bool decided = false;
UserInterface gInterface = UserInterface::Nobody;
DialogProgram gProgram = DialogProgram::None;
std::string gProgramPath;

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

// The first regular, executable file of that name in an absolute directory
// of PATH. A relative or empty entry (the current directory) is passed
// over: a package started in a download folder must not run a "zenity"
// lying beside it.
std::string FindOnPath(const char* path, const std::string& name) {
    if (path == nullptr) return std::string();
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string directory = list.substr(start, end - start);
        start = end + 1;
        if (directory.empty() || directory[0] != '/') continue;
        std::string candidate = directory + (directory.back() == '/' ? "" : "/") + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

}  // namespace

UserInterface DecideUserInterface(bool terminal, const char* waylandDisplay, const char* display,
                                  const char* path, DialogProgram* program, std::string* programPath) {
    *program = DialogProgram::None;
    programPath->clear();
    if (terminal) return UserInterface::Terminal;
    if (!Set(waylandDisplay) && !Set(display)) return UserInterface::Nobody;
    std::string found = FindOnPath(path, "zenity");
    if (!found.empty()) {
        *program = DialogProgram::Zenity;
    } else {
        found = FindOnPath(path, "kdialog");
        if (found.empty()) return UserInterface::Nobody;
        *program = DialogProgram::KDialog;
    }
    *programPath = found;
    return UserInterface::Desktop;
}

UserInterface TheUserInterface() {
    if (!decided) {
        gInterface = DecideUserInterface(isatty(STDIN_FILENO) != 0, std::getenv("WAYLAND_DISPLAY"),
                                         std::getenv("DISPLAY"), std::getenv("PATH"), &gProgram, &gProgramPath);
        decided = true;
    }
    return gInterface;
}

DialogProgram TheDialogProgram() {
    TheUserInterface();
    return gProgram;
}

const std::string& DialogProgramPath() {
    TheUserInterface();
    return gProgramPath;
}

}  // namespace posix
}  // namespace platform
