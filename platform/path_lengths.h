// The lengths of the loader's paths, written once: every other length of a
// path, an entry name or a path buffer is derived from these.
//
// A DOS path holds at most 260 characters. The record's path fields hold
// that and the terminating zero; the buffers that the Windows services
// fill (MAX_PATH) hold 260 bytes with the zero, one character fewer.
#pragma once

namespace platform {

// The most characters a path of the loader holds.
const int kMaxPathLength = 260;

// Capacity of every path buffer of the loader's record: the characters and
// the terminating zero.
const int kPathCapacity = kMaxPathLength + 1;

// MAX_PATH: the bytes of a buffer that a Windows service fills with a path
// (GetModuleFileName, the full path, GetWindowsDirectory, GetDlgItemText),
// its terminating zero among them.
const int kWindowsPathBuffer = kMaxPathLength;

// The longest output path (the work directory, a backslash and an entry
// name): it is built in a buffer of kWindowsPathBuffer bytes, less its
// terminating zero.
const int kMaxOutputPath = kWindowsPathBuffer - 1;

static_assert(kPathCapacity == 261 && kWindowsPathBuffer == 260 && kMaxOutputPath == 259,
              "the loader's path lengths are those of a DOS path");

}  // namespace platform
