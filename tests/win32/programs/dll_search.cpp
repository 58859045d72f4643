// A setup program that loads a DLL by its bare name, as installers load
// their helpers, through the default search (its own directory, the system
// directories, the current directory, PATH). It notes in
// C:\loader-test\dll-search.txt whether one was found and its current
// directory, and ends.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HMODULE found = LoadLibraryA("PLANTPROBE.DLL");
    char cwd[MAX_PATH + 1] = "";
    GetCurrentDirectoryA(sizeof cwd, cwd);
    FILE* note = std::fopen("C:\\loader-test\\dll-search.txt", "w");
    if (note == nullptr) return 1;
    std::fprintf(note, "%s\ncwd %s\n", found != nullptr ? "loaded" : "not found", cwd);
    std::fclose(note);
    return 0;
}
