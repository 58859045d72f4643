// Runs for the number of seconds on its command line (default 2) and does
// nothing else: copied to _ZURAD.EXE it stands for the setup's deleter.
#include <windows.h>

#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    int seconds = std::atoi(commandLine);
    Sleep(static_cast<DWORD>(seconds > 0 ? seconds : 2) * 1000);
    return 0;
}
