// A program outside the work directory that holds one of its files open, as
// a viewer or an indexer would: started beforehand, it waits until the
// file C:\loader-test\hold-this.txt names a file, opens that file for
// reading (shared for reading, as programs open data files), notes
// "holding" in C:\loader-test\holder.txt, and keeps it open until
// C:\loader-test\release exists; then it closes it, notes "released" and
// ends. It gives up after ten minutes, when no test is left to tell it.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

const char kOrder[] = "C:\\loader-test\\hold-this.txt";
const char kRelease[] = "C:\\loader-test\\release";
const char kNote[] = "C:\\loader-test\\holder.txt";

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void Note(const char* text) {
    FILE* note = std::fopen(kNote, "a");
    if (note == nullptr) return;
    std::fprintf(note, "%s\n", text);
    std::fclose(note);
}

// The path named by the order file, once it is complete (a line ending).
bool ReadOrder(char* path, size_t capacity) {
    FILE* order = std::fopen(kOrder, "r");
    if (order == nullptr) return false;
    bool complete = std::fgets(path, static_cast<int>(capacity), order) != nullptr &&
                    std::strchr(path, '\n') != nullptr;
    std::fclose(order);
    if (!complete) return false;
    path[std::strcspn(path, "\r\n")] = '\0';
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char path[MAX_PATH + 2];
    int tenths = 0;
    for (; tenths < 6000 && !ReadOrder(path, sizeof path); ++tenths) Sleep(100);
    if (tenths == 6000) return 1;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Note("cannot open");
        return 2;
    }
    Note("holding");
    for (tenths = 0; tenths < 6000 && !Exists(kRelease); ++tenths) Sleep(100);
    CloseHandle(file);
    Note("released");
    return 0;
}
