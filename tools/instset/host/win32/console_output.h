// Standard output and standard error on a Windows console: the program
// writes UTF-8 through the C runtime; where a stream is a console, its
// bytes go through a pipe to a thread that shows them with WriteConsoleW,
// so that every character shows whatever the console's code page. A
// stream that is a file or a pipe gets the UTF-8 bytes themselves.
#pragma once

namespace instset {
namespace host {
namespace win32 {

// Sets it up for standard output and standard error; called once, before
// anything is written. The rest is shown when the program exits.
void ShowOutputOnConsole();

// Shows what is still on its way (for an exit that skips the runtime's).
void FinishConsoleOutput();

}  // namespace win32
}  // namespace host
}  // namespace instset
