// Path helpers shared by every subsystem, and the one way a file failure is
// recorded.
#include <cstring>

#include "loader/loader.h"

using namespace platform;

int CopyString(char* dest, int capacity, const char* src) {
    size_t length = std::strlen(src);
    if (capacity <= 0) return 0;
    // Equality is refused too, as the terminating zero needs a byte: capacity 8 takes at most 7
    // characters.
    if (length >= static_cast<size_t>(capacity)) {
        dest[0] = '\0';
        return 0;
    }
    std::memcpy(dest, src, length + 1);
    return 1;
}

int JoinPath(char* dest, int capacity, const char* dir, const char* name) {
    size_t dirLength = std::strlen(dir);
    size_t nameLength = std::strlen(name);
    // Only a backslash counts as a separator already present.
    bool needSeparator = dirLength == 0 || dir[dirLength - 1] != '\\';
    // An empty dir still gets the separator, giving "\name"; BuildVolumePath therefore copies the
    // bare name when szSourceDir is empty. For "C:\A" and "B.EXE" the total is 4 + 1 + 5 = 10, so
    // capacity must be at least 11.
    size_t total = dirLength + (needSeparator ? 1 : 0) + nameLength;
    if (capacity <= 0) return 0;
    if (total >= static_cast<size_t>(capacity)) {
        dest[0] = '\0';
        return 0;
    }
    // dest may be one of the inputs' buffers only when it is dir itself.
    std::memmove(dest, dir, dirLength);
    size_t at = dirLength;
    if (needSeparator) dest[at++] = '\\';
    std::memmove(dest + at, name, nameLength);
    dest[total] = '\0';
    return 1;
}

bool PathExists(const char* path, bool wantDirectory) {
    PathStatus status{};
    if (GetPathStatus(path, &status) < 0) return false;
    return !wantDirectory || status.isDirectory;
}

void RecordFileFailure(LoaderContext* ctx, LoaderStatus status, const char* path, int error) {
    ctx->nErrno = static_cast<int16_t>(error);
    ctx->nStatus = status;
    ctx->lpszErrObject = path;
    ctx->fProfileFault = 0;
}

int PushPath(ExtractedFile** head, const char* path) {
    ExtractedFile* node = static_cast<ExtractedFile*>(MemoryAllocate(sizeof(ExtractedFile)));
    if (node == nullptr) return 0;
    CopyString(node->szPath, kPathCapacity, path);
    node->fFolder = 0;
    node->pNext = *head;
    *head = node;
    return 1;
}

// *head is reset only after the loop, so visit must not walk or change this list: it would meet
// freed nodes.
void FreePaths(ExtractedFile** head, void (*visit)(const char* path)) {
    ExtractedFile* node = *head;
    while (node != nullptr) {
        if (visit != nullptr) visit(node->szPath);
        // The link is read before the node that holds it is freed.
        ExtractedFile* next = node->pNext;
        MemoryFree(node);
        node = next;
    }
    *head = nullptr;
}
