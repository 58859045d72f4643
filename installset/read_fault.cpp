// The reader's faults in the words of the loader's report.
#include "installset/read_fault.h"

namespace {

// The second line of a file failure that no system error explains: the
// reader refused what it read, so the package itself is at fault.
const char kCutShortText[] = "The installation package is cut short and should be obtained again.";
const char kDamagedText[] = "The installation package is damaged and should be obtained again.";

}  // namespace

const char* ReadFaultText(int16_t fault) {
    switch (fault) {
        case RF_OFFSET_CUT_SHORT:
        case RF_REQUIRED_CUT_SHORT:
        case RF_HEADER_CUT_SHORT:
        case RF_HEADER_CUT_AFTER_NAME:
        case RF_DATA_CUT_SHORT:
        case RF_MANIFEST_MISSING: return kCutShortText;
        default: return kDamagedText;
    }
}

void NoteReadFault(LoaderContext* ctx, ReadFault fault) {
    ctx->nReadFault = fault;
    ctx->lpszFaultText = ReadFaultText(fault);
}
