// A program that only leaves a mark that it ran: planted where a wrong
// start would find it (C:\Program.exe). It writes its command line to
// C:\loader-test\marker-started.txt.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    FILE* mark = std::fopen("C:\\loader-test\\marker-started.txt", "a");
    if (mark == nullptr) return 1;
    std::fprintf(mark, "%s\n", GetCommandLineA());
    std::fclose(mark);
    return 0;
}
