// Where the user interface of a run goes, decided once at start-up:
//
// - a terminal, when standard input is one: message boxes and the dialog
//   in the terminal, as before;
// - otherwise, when a display is there (WAYLAND_DISPLAY or DISPLAY) and a
//   dialog program is installed (zenity, else kdialog, found on PATH in
//   absolute directories only), desktop dialogs shown by that program,
//   started as a child, so the stub itself links no toolkit;
// - otherwise nobody: message boxes go to standard error and the system
//   log, and a dialog is not shown (DialogBoxParam gives -1, as for one
//   that cannot be created).
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform {
namespace posix {

enum class UserInterface { Terminal, Desktop, Nobody };

enum class DialogProgram { None, Zenity, KDialog };

// Decides (the first call) and returns the decision. The process entry
// calls it before WinMain; later calls return what was decided then.
UserInterface TheUserInterface();

// For Desktop: which dialog program, and its absolute path.
DialogProgram TheDialogProgram();
const std::string& DialogProgramPath();

// The decision for a given situation, without looking at the process:
// whether standard input is a terminal, the two display variables (null
// when unset) and PATH (null when unset). Fills *program and *path for
// Desktop. Used by the decision above; exposed for the back end's tests.
UserInterface DecideUserInterface(bool terminal, const char* waylandDisplay, const char* display,
                                  const char* path, DialogProgram* program, std::string* programPath);

// A message box's text as the user is to read it. Shown by the open
// directory prompt (owner) about the answer just given as a host path, the
// text names that answer as the user gave it (/tmp/x, ~/tmp, in its case),
// not the DOS path it became; any other text is returned as it is.
std::string InUsersTerms(HWND owner, const char* text);

}  // namespace posix
}  // namespace platform
