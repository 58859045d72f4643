// The boundary's services that the Win32 back end keeps with its windows
// (the message queue, the message box, USER32) and that the reader and
// extraction call all the same: instset.exe has neither a window nor a
// queue. A request to end is a flag, set by the console control handler
// (extract.cpp's StopExtraction, on the handler's own thread) and read by
// the copy between its chunks; a message box is a line on standard error.
#include "platform/platform.h"

#undef IDC_ARROW  // windows.h defines it again, the same resource number
#include <windows.h>

#include <cstdio>

// windows.h spells this one as a macro of MessageBoxA or MessageBoxW.
#undef MessageBox

namespace platform {
namespace {

volatile LONG gEndOfRunRequested = 0;

}  // namespace

BOOL EndOfRunRequested() { return ::InterlockedCompareExchange(&gEndOfRunRequested, 0, 0) != 0 ? 1 : 0; }

void RequestEndOfRun() { ::InterlockedExchange(&gEndOfRunRequested, 1); }

int MessageBox(HWND, const char* text, const char* caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return IDOK;
}

// instset extract reports what it did when it is done; it shows no
// progress on the way.
void ShowExtractProgress(const char*, const char*, int64_t, int64_t) {}
void EndExtractProgress() {}

}  // namespace platform
