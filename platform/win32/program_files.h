// What the file services (files.cpp) take from the program they serve:
// the code page its paths are in, and how the directories it makes are
// made. The services themselves work on the system's wide-character API.
//
// One implementation is linked into each program, with the services in one
// library (platform/win32/CMakeLists.txt):
//   platform_win32_files       the loader (loader_files.cpp): paths in the
//                              ANSI code page; its directories private to
//                              the user, its work directories recorded
//                              (run_records.h)
//   platform_win32_utf8_files  a tool (tool_files.cpp): paths in UTF-8;
//                              directories as the system makes them
#pragma once

#include <string>

struct _SECURITY_ATTRIBUTES;

namespace platform {
namespace win32 {

// The system's form of one of the program's paths. False, with errno
// EILSEQ, when the bytes are no text of the program's code page.
bool WidePathOf(const char* path, std::wstring* wide);

// The program's form of a path the system gave: its length. 0 and an empty
// buffer when a character has no exact form in the program's code page
// (errno EILSEQ) or it does not fit capacity (ENAMETOOLONG).
int ProgramPathOf(const wchar_t* path, char* buffer, int capacity);

// Makes the directory path, whose system form is wide, as the program's
// directories are made: 0, or -1 with errno.
int MakeProgramDirectory(const char* path, const std::wstring& wide);

// Removes the empty directory path (system form wide): 0, or -1 with errno.
int RemoveProgramDirectory(const char* path, const std::wstring& wide);

// For the implementations, from files.cpp: creates the directory with the
// security attributes given (null: the system's default), 0 or -1 with
// errno; and removes an empty one by the C runtime, 0 or -1 with errno.
int CreateDirectoryWith(const std::wstring& wide, ::_SECURITY_ATTRIBUTES* security);
int RemoveEmptyDirectory(const std::wstring& wide);

}  // namespace win32
}  // namespace platform
