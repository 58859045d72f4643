// Desktop dialogs, shown by a dialog program (zenity or kdialog) that runs
// as a child of the loader: the stub links no toolkit. Arguments go to it
// as an argument vector, never through a shell, each text in a form that
// cannot be taken for an option or for markup.
//
// While the program runs the loader waits for it, and for an ending
// signal: then the program (its whole process group) is ended first, and
// the dialog reports the end.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/user_interface/user_interface.h"

namespace platform {
namespace posix {

enum class ChildEnd {
    Exited,  // the program ended on its own; its exit code is given
    Failed,  // it could not be started, or a signal killed it
    Ended,   // an ending signal came: the program was ended
};

// Runs argv[0] (an absolute path) with argv, standard input and error on
// /dev/null, standard output read into *out (at most 64 KiB kept), in a
// process group of its own. Whatever of that group is still running when
// the program ends is killed, so nothing of it outlives the dialog.
ChildEnd RunDialogProgram(const std::vector<std::string>& argv, std::string* out, int* exitCode);

// Starts argv[0] (an absolute path) with argv in a process group of its
// own, without waiting: standard input from inputFd, standard output to
// outputFd and standard error to errorFd (/dev/null for -1), every signal
// as a freshly started program has it. The pid, or -1 when it could not
// be started. The caller reaps it.
int StartDialogProgram(const std::vector<std::string>& argv, int inputFd, int outputFd, int errorFd = -1);

// The argument vectors, for program at path.
std::vector<std::string> MessageBoxArguments(DialogProgram program, const std::string& path,
                                             const std::string& text, const std::string& caption,
                                             unsigned style);
std::vector<std::string> DirectoryChooserArguments(DialogProgram program, const std::string& path,
                                                   const std::string& caption, const std::string& start);

// A message box on the desktop; false when none could be shown (the
// program could not be started or was killed), and the caller shows it
// another way.
bool DesktopMessageBox(const std::string& text, const std::string& caption, unsigned style);

enum class ChooserAnswer { Chosen, Cancelled, Ended };

// The directory chooser, opening at the host directory start: Chosen with
// the chosen host path in *chosen; Cancelled for Cancel, a closed window
// or a program that failed; Ended when an ending signal came.
ChooserAnswer DesktopChooseDirectory(const std::string& caption, const std::string& start, std::string* chosen);

}  // namespace posix
}  // namespace platform
