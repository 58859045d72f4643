// The arguments the package passes on to the setup program it starts:
// its own command line after its program name, exactly as Windows gave it
// (GetCommandLineW), so that the caller's quoting reaches the setup
// program unchanged and the setup program's CommandLineToArgvW, or its own
// reading of GetCommandLine, finds what the caller wrote. The package
// takes no option of its own: "PRODUCT.EXE /S" is the setup program's /S.
#pragma once

#include <string>

namespace platform {
namespace win32 {

// What follows the program name in a command line, as CommandLineToArgvW
// finds that name: a name that begins with a quote runs to the next quote
// (no escapes in it), any other to the first blank or tab. The rest is
// kept as it is, blanks included; empty when nothing follows.
std::wstring CommandLineTail(const wchar_t* commandLine);

// The tail that WinExec passes on (set by the program's start, entry.cpp;
// empty until then).
void SetSetupArguments(const std::wstring& tail);
const std::wstring& SetupArguments();

// The command line of the program at path with tail: the path in quotes
// (Windows allows no quote in a path), then the tail, after a blank when
// it does not begin with one.
std::wstring ProgramCommandLine(const std::wstring& path, const std::wstring& tail);

// The tail as the shell's parameters: without its leading blanks and
// tabs (the shell puts one blank after the program itself).
std::wstring ShellParameters(const std::wstring& tail);

}  // namespace win32
}  // namespace platform
