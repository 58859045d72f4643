// The register of extracted files, and their removal at the end of the run.
#include "installset/installset.h"

using namespace platform;

void RememberFile(LoaderContext* ctx, const char* path) {
    ExtractedFile* node = static_cast<ExtractedFile*>(MemoryAllocate(sizeof(ExtractedFile)));
    if (node == nullptr) return;  // the file stays on disk after the run
    node->pNext = ctx->pFiles;
    ctx->pFiles = node;
    CopyString(node->szPath, kPathCapacity, path);
}

void RemoveExtractedFiles(LoaderContext* ctx) {
    ForgetVolumes();
    ExtractedFile* node = ctx->pFiles;
    while (node != nullptr) {
        RemoveFile(node->szPath);
        ExtractedFile* next = node->pNext;
        MemoryFree(node);
        node = next;
    }
    // The caller names here only a directory it created.
    if (ctx->szWorkDir[0] != '\0') RemoveDirectory(ctx->szWorkDir);
    ctx->pFiles = nullptr;
}

void KeepExtractedFiles(LoaderContext* ctx) {
    ExtractedFile* node = ctx->pFiles;
    while (node != nullptr) {
        ExtractedFile* next = node->pNext;
        MemoryFree(node);
        node = next;
    }
    ctx->pFiles = nullptr;
}
