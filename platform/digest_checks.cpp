// Digest checks beside the copy. The caller's chunks go into a ring of
// slots, each a chunk or a check's beginning or end; the worker thread
// hashes them in order and compares each digest at its check's end. The
// caller wakes the worker only once half the ring is waiting, so a copy
// of 4 KiB chunks costs a wake-up per 512 KiB, not per chunk (for small
// files, one per few dozen files); it waits only when the ring is full or
// when asked to settle.
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/worker_thread.h"

namespace platform {
namespace {

enum SlotKind : uint8_t { SLOT_BEGIN, SLOT_DATA, SLOT_END, SLOT_CANCEL };

const uint32_t kSlotBytes = 4096;
const uint32_t kSlots = 256;      // a power of two, so the counters may wrap
const uint32_t kWakeAfter = 128;  // slots waiting before the worker is woken

struct Slot {
    uint8_t kind;
    uint32_t count;                   // data bytes in a SLOT_DATA
    unsigned char bytes[kSlotBytes];  // the data, or the digest expected
};

// The outcome of the checks so far, the worker's to set.
enum Outcome { ALL_MATCHED, MISMATCH, NO_HASH };

struct Checks {
    Slot slots[kSlots];
    // Under the lock.
    uint32_t published;  // slots handed to the worker (wraps)
    uint32_t finished;   // slots the worker is done with (wraps)
    bool workerWaiting;
    bool callerWaiting;
    // The caller's own.
    bool tried;     // the worker was asked for
    bool threaded;  // and runs; else every slot is done on the caller's thread
    bool open;      // a check begun and not ended
    // The worker's own (the caller's where there is no worker).
    Sha256State state;
    bool begun;  // the check's hash was begun
    int hashError;
    // Read by the caller at any time.
    std::atomic<int> outcome;
};
Checks gChecks;

void Fail(Outcome outcome, int error) {
    int expected = ALL_MATCHED;
    if (gChecks.outcome.compare_exchange_strong(expected, outcome)) gChecks.hashError = error;
}

void Process(const Slot& slot) {
    switch (slot.kind) {
        case SLOT_BEGIN:
            gChecks.begun = Sha256Begin(&gChecks.state) != 0;
            if (!gChecks.begun) Fail(NO_HASH, errno != 0 ? errno : ENOSYS);
            break;
        case SLOT_DATA:
            if (gChecks.begun) Sha256Add(&gChecks.state, slot.bytes, slot.count);
            break;
        case SLOT_END: {
            if (!gChecks.begun) break;
            unsigned char digest[kSha256Length];
            Sha256End(&gChecks.state, digest);
            gChecks.begun = false;
            if (std::memcmp(digest, slot.bytes, sizeof digest) != 0) Fail(MISMATCH, 0);
            break;
        }
        case SLOT_CANCEL:
            Sha256End(&gChecks.state, nullptr);
            gChecks.begun = false;
            break;
    }
}

void WorkerBody() {
    worker::Lock();
    for (;;) {
        while (gChecks.finished == gChecks.published) {
            gChecks.workerWaiting = true;
            worker::WaitForWork();
            gChecks.workerWaiting = false;
        }
        const uint32_t until = gChecks.published;
        const uint32_t from = gChecks.finished;
        worker::Unlock();
        for (uint32_t i = from; i != until; ++i) Process(gChecks.slots[i % kSlots]);
        worker::Lock();
        gChecks.finished = until;
        if (gChecks.callerWaiting) worker::WakeCaller();
    }
}

// The slot to fill next: with a worker, waits while the ring is full.
Slot* NextSlot() {
    static Slot inlineSlot;
    if (!gChecks.threaded) return &inlineSlot;
    worker::Lock();
    while (gChecks.published - gChecks.finished == kSlots) {
        if (gChecks.workerWaiting) worker::WakeWorker();
        gChecks.callerWaiting = true;
        worker::WaitForWorker();
        gChecks.callerWaiting = false;
    }
    worker::Unlock();
    return &gChecks.slots[gChecks.published % kSlots];
}

// Hands the slot just filled over.
void Publish(Slot* slot) {
    if (!gChecks.threaded) {
        Process(*slot);
        return;
    }
    worker::Lock();
    ++gChecks.published;
    if (gChecks.workerWaiting && gChecks.published - gChecks.finished >= kWakeAfter) worker::WakeWorker();
    worker::Unlock();
}

void Put(SlotKind kind, const void* bytes, uint32_t count) {
    Slot* slot = NextSlot();
    slot->kind = kind;
    slot->count = count;
    if (count != 0) std::memcpy(slot->bytes, bytes, count);
    Publish(slot);
}

}  // namespace

int DigestCheckBegin() {
    if (!gChecks.tried) {
        // Whether there is a hash at all is asked here, on the caller's
        // thread, before any worker exists (CNG is loaded by this call).
        Sha256State probe;
        if (!Sha256Begin(&probe)) return 0;
        Sha256End(&probe, nullptr);
        gChecks.tried = true;
        gChecks.threaded = worker::Start(WorkerBody);
    }
    if (gChecks.open) DigestCheckCancel();
    gChecks.open = true;
    Put(SLOT_BEGIN, nullptr, 0);
    return 1;
}

void DigestCheckAdd(const void* data, uint32_t count) {
    if (!gChecks.open) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (count != 0) {
        const uint32_t piece = count < kSlotBytes ? count : kSlotBytes;
        Put(SLOT_DATA, bytes, piece);
        bytes += piece;
        count -= piece;
    }
}

void DigestCheckEnd(const unsigned char* expected) {
    if (!gChecks.open) return;
    gChecks.open = false;
    Put(SLOT_END, expected, kSha256Length);
}

void DigestCheckCancel() {
    if (!gChecks.open) return;
    gChecks.open = false;
    Put(SLOT_CANCEL, nullptr, 0);
}

int DigestChecksFailed() { return gChecks.outcome.load() != ALL_MATCHED ? 1 : 0; }

int DigestChecksSettle() {
    if (gChecks.threaded) {
        worker::Lock();
        while (gChecks.finished != gChecks.published) {
            if (gChecks.workerWaiting) worker::WakeWorker();
            gChecks.callerWaiting = true;
            worker::WaitForWorker();
            gChecks.callerWaiting = false;
        }
        worker::Unlock();
    }
    switch (gChecks.outcome.load()) {
        case ALL_MATCHED:
            return 1;
        case MISMATCH:
            errno = 0;
            return 0;
        default:
            errno = gChecks.hashError;
            return 0;
    }
}

void DigestChecksReset() {
    DigestCheckCancel();
    DigestChecksSettle();
    gChecks.outcome.store(ALL_MATCHED);
    gChecks.hashError = 0;
}

}  // namespace platform
