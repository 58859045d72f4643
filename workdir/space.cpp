// The free-space check: the install set's required size against the free
// bytes of the work drive, and the message shown when there is no room.
#include <cstdint>

#include "installset/installset.h"
#include "workdir/workdir.h"

using namespace platform;

namespace {

const int32_t kMaxFreeCount = INT32_MAX;

// A..Z or a..z names a drive; anything else (a backslash, a digit, a byte
// above 127, the end of an empty string) means the current drive.
int DriveOf(const char* path) {
    char c = path[0];
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return GetCurrentDrive();
}

}  // namespace

uint32_t GetFreeBytes(int drive, const char* directory) {
    uint64_t freeBytes = 0;
    if (!QueryDriveFreeBytes(drive, directory, &freeBytes)) return 0;
    // Larger drives count as just below 2^31, so that they pass any
    // positive requirement and a negative one still lets them pass.
    if (freeBytes > static_cast<uint64_t>(kMaxFreeCount)) return static_cast<uint32_t>(kMaxFreeCount);
    return static_cast<uint32_t>(freeBytes);
}

bool CheckDiskSpace(LoaderContext* ctx) {
    // The first check reads the required-size field, which leaves volume 1
    // at its first entry; later checks read nothing. A field that cannot be
    // read is recorded (LS_ERR_READ): the set is damaged, and the caller
    // ends the run with that report.
    if (!ReadRequiredSize(ctx)) return false;
    int32_t freeBytes = static_cast<int32_t>(GetFreeBytes(DriveOf(ctx->szWorkDir), ctx->szWorkDir));
    bool room = freeBytes > ctx->lRequired;
    ctx->fNoRoom = room ? 0 : 1;  // for the exit status of a run that ends here
    return room;
}

void ShowNoSpaceMessage(HWND owner, int32_t lRequired) {
    char text[258];
    wsprintf(text, sizeof text,
             "Insufficient disk space exists on\n"
             "this drive to extract and install\n"
             "this product\n"
             "\nInstallation requires %ld bytes\n"
             "of disk space.  Please free space\n"
             "on this drive or change to another\n"
             "drive and try your install again.\n",
             static_cast<long>(lRequired));
    MessageBox(owner, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
}

void ShowNoRoomWhereNobodyIsAsked(LoaderContext* ctx) {
    // The parent the automatic choice tried is still in szWorkDir; only a
    // directory that is there and lacks room is reported here (one that
    // refuses the work directory has its report at the end of the run).
    if (ctx->szWorkDir[0] == '\0' || !PathExists(ctx->szWorkDir, true) || CheckDiskSpace(ctx)) return;
    if (ctx->nStatus != LS_OK) return;  // the set is damaged: that is the report
    char shown[4 * kPathCapacity + 64];
    ShownPath(ctx->szWorkDir, shown, sizeof shown);
    char text[sizeof shown + 256];
    wsprintf(text, sizeof text,
             "There is not enough free space to extract the installation.\n"
             "It needs %ld bytes, and %s\nhas %lu bytes free.\n"
             "Free space there, or choose another place for the\n"
             "temporary files, then start the installation again.",
             static_cast<long>(ctx->lRequired), shown,
             static_cast<unsigned long>(GetFreeBytes(DriveOf(ctx->szWorkDir), ctx->szWorkDir)));
    MessageBox(nullptr, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
}
