// A DLL planted beside a package under the name of a DLL that Windows could
// look for there. It only leaves a mark that it was loaded: its DllMain
// appends the name it was loaded as to C:\loader-test\planted-loaded.txt.
#include <windows.h>

#include <cstdio>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH + 1] = "";
    DWORD n = GetModuleFileNameA(instance, path, MAX_PATH);
    path[n < MAX_PATH ? n : MAX_PATH] = '\0';
    FILE* mark = std::fopen("C:\\loader-test\\planted-loaded.txt", "a");
    if (mark == nullptr) return TRUE;
    std::fprintf(mark, "%s\n", path);
    std::fclose(mark);
    return TRUE;
}
