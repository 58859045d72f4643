// Runs for the number of seconds on its command line (default 2) and does
// nothing else: copied to _ZURAD.EXE it stands for the setup's deleter.
// With SLEEPER_UNTIL=FILE in its environment it runs instead until FILE
// exists (for ten minutes at most, when no test is left to make it).
#include <windows.h>

#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    char until[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("SLEEPER_UNTIL", until, sizeof until);
    if (n > 0 && n < sizeof until) {
        for (int tenths = 0; tenths < 6000 && GetFileAttributesA(until) == INVALID_FILE_ATTRIBUTES; ++tenths)
            Sleep(100);
        return 0;
    }
    int seconds = std::atoi(commandLine);
    Sleep(static_cast<DWORD>(seconds > 0 ? seconds : 2) * 1000);
    return 0;
}
