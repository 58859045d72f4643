// The program's entry, as the core provides it: the back end starts the
// process (the C runtime on Windows, our main() on POSIX) and calls it.
#pragma once

#include "platform/platform.h"

extern "C" int WinMain(platform::HINSTANCE hInstance, platform::HINSTANCE hPrevInstance,
                       char* lpCmdLine, int nCmdShow);
