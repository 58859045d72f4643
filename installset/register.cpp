// The register of extracted files, and their removal at the end of the run.
#include "installset/installset.h"

using namespace platform;

void RememberFile(LoaderContext* ctx, const char* path) {
    // Without memory for the node the file stays on disk after the run.
    PushPath(&ctx->pFiles, path);
}

void RememberFolder(LoaderContext* ctx, const char* path) {
    // Without memory the folder stays, and so does the work directory.
    if (PushPath(&ctx->pFiles, path)) ctx->pFiles->fFolder = 1;
}

void RemoveExtractedFiles(LoaderContext* ctx) {
    ForgetVolumes(ctx);
    // Newest first: what a folder holds was made after it, so it goes
    // first; a folder that is not empty then (the setup program left
    // something in it) stays.
    ExtractedFile* node = ctx->pFiles;
    while (node != nullptr) {
        if (node->fFolder)
            RemoveDirectory(node->szPath);
        else
            RemoveFile(node->szPath);
        ExtractedFile* next = node->pNext;
        MemoryFree(node);
        node = next;
    }
    ctx->pFiles = nullptr;
    // The caller names here only a directory it created.
    if (ctx->szWorkDir[0] != '\0') RemoveDirectory(ctx->szWorkDir);
}

void KeepExtractedFiles(LoaderContext* ctx) { FreePaths(&ctx->pFiles, nullptr); }
