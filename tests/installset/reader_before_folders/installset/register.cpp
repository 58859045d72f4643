// The register of extracted files, and their removal at the end of the run.
#include "installset/installset.h"

using namespace platform;

namespace {

void RemoveRegisteredFile(const char* path) { RemoveFile(path); }

}  // namespace

void RememberFile(LoaderContext* ctx, const char* path) {
    // Without memory for the node the file stays on disk after the run.
    PushPath(&ctx->pFiles, path);
}

void RemoveExtractedFiles(LoaderContext* ctx) {
    ForgetVolumes();
    FreePaths(&ctx->pFiles, RemoveRegisteredFile);
    // The caller names here only a directory it created.
    if (ctx->szWorkDir[0] != '\0') RemoveDirectory(ctx->szWorkDir);
}

void KeepExtractedFiles(LoaderContext* ctx) { FreePaths(&ctx->pFiles, nullptr); }
