// Test seams of the POSIX back end: the only place where tests reach past
// the platform boundary. Each seam is inert until a test sets it, and
// Reset() puts every one back.
//
// Faults follow the pattern of a system-call table: a test names an
// operation and the Nth call from now, and that call fails with a chosen
// errno without reaching the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace seams {

enum class Op {
    Open,    // FileOpenRead
    Create,  // FileCreateNew
    Read,
    Write,
    Seek,    // FileSeekFromEnd and FileSeekTo
    Tell,
    Status,  // GetPathStatus
    MakeDirectory,
    SetTime,
    Allocate,
};

// The nth call of op from now (1 = the next one) fails with errorNumber.
void FailCall(Op op, int nth, int errorNumber);

// Every call of op from the nth one on fails with errorNumber.
void FailFrom(Op op, int nth, int errorNumber);

// A disk that fills up: after this many more bytes have been written in
// all, writes come up short (and the one after that fails with ENOSPC).
void LimitWrittenBytes(int64_t bytes);

// The path GetModuleFileName reports, in the DOS view.
void SetModuleFileName(const std::string& dosPath);

// Free bytes that QueryDriveFreeBytes reports for a drive (1 = A), or a
// failing query.
void SetDriveFreeBytes(int drive, uint64_t bytes);
void SetDriveQueryFails(int drive);

// Message boxes: every box shown while recording is kept here, and nothing
// is printed.
struct ShownMessageBox {
    bool owned;  // shown with an owner window
    std::string text;
    std::string caption;
    unsigned style;
};
void RecordMessageBoxes();
const std::vector<ShownMessageBox>& MessageBoxesShown();

// Screen size that GetSystemMetrics reports (640 x 480 unless set).
void SetScreenSize(int width, int height);

// Puts every seam back to its inert state.
void Reset();

// Used by the back end itself: true when the call of op now due is to fail,
// with errno already set.
bool ShouldFail(Op op);

}  // namespace seams
}  // namespace platform
