// The setup program of the Wine tests. It speaks the loader's handshake
// through the real profile API and writes down what it finds:
//   C:\loader-test\setup-report.txt, one fact a line:
//     self PATH            its own program file
//     active N             Active as read back after setting it
//     file NAME SIZE TIME  each file of its directory (TIME in Unix seconds)
//     waiting              it waits for C:\loader-test\go
//     cleared TIME         when it set Active to 0 again (Unix seconds)
// It sets Active, writes its report, and waits until the test creates the
// file go (once the test has seen the loader look at the flag), then clears
// Active and ends. It stops waiting after ten minutes, when no test is left
// to create the file.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

const char kReport[] = "C:\\loader-test\\setup-report.txt";
const char kGo[] = "C:\\loader-test\\go";

long long UnixSeconds(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<long long>(v.QuadPart / 10000000ULL) - 11644473600LL;
}

long long Now() {
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    return UnixSeconds(t);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    FILE* report = std::fopen(kReport, "w");
    if (report == nullptr) return 1;

    WritePrivateProfileStringA("Loader", "Active", "1", "orvane.ini");

    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return 1;
    std::fprintf(report, "self %s\n", self);
    std::fprintf(report, "active %u\n", GetPrivateProfileIntA("Loader", "Active", 0, "orvane.ini"));

    char pattern[MAX_PATH + 2];
    std::strcpy(pattern, self);
    char* slash = std::strrchr(pattern, '\\');
    if (slash == nullptr) return 1;
    std::strcpy(slash + 1, "*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            unsigned long long size =
                (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            std::fprintf(report, "file %s %llu %lld\n", found.cFileName, size,
                         UnixSeconds(found.ftLastWriteTime));
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::fprintf(report, "waiting\n");
    std::fflush(report);

    for (int tenths = 0; tenths < 6000 && GetFileAttributesA(kGo) == INVALID_FILE_ATTRIBUTES; ++tenths) Sleep(100);
    WritePrivateProfileStringA("Loader", "Active", "0", "orvane.ini");
    std::fprintf(report, "cleared %lld\n", Now());
    std::fclose(report);
    return 0;
}
