// Digest checks beside the copy. The caller's data lies in a ring of bytes
// (it reads straight into the room the ring gives, so the data is never
// copied for the hash); each piece of it, and each check's beginning and
// end, is a record in a ring of records. The worker thread hashes the
// pieces in order and compares each digest at its check's end, freeing
// the bytes of each piece as soon as it is hashed. The caller wakes the
// worker only once a chunk's worth of bytes or half the records are
// waiting: a copy of large chunks wakes it about once a chunk, a copy of
// small files once every few dozen files; it waits only when the ring is
// full or when asked to settle.
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/shared/worker_thread.h"

namespace platform {
namespace {

enum RecordKind : uint8_t { REC_BEGIN, REC_DATA, REC_END, REC_CANCEL };

const uint32_t kRingBytes = 512 * 1024;  // the data in flight at most: two chunks
const uint32_t kRecords = 2048;       // a power of two, so the counters may wrap
const uint32_t kWakeRecords = kRecords / 2;
const uint64_t kWakeBytes = kDigestPieceMax;  // bytes waiting before the worker is woken
static_assert(kDigestPieceMax <= kRingBytes / 2, "a piece always finds room once the worker is idle");

struct Record {
    uint8_t kind;
    uint32_t count;                      // data bytes of a REC_DATA
    uint64_t end;                        // a REC_DATA: the stream position after its bytes
    unsigned char digest[kSha256Length];  // a REC_END: the digest expected
};

// The outcome of the checks so far, the worker's to set.
enum Outcome { ALL_MATCHED, MISMATCH, NO_HASH };

struct Checks {
    unsigned char data[kRingBytes];
    Record records[kRecords];
    // Positions in the endless stream of bytes and of records; a byte at
    // stream position p lies at data[p % kRingBytes].
    std::atomic<uint32_t> published;  // records handed to the worker (wraps); the caller's to move
    std::atomic<uint32_t> finished;   // records the worker is done with (wraps); the worker's
    std::atomic<uint64_t> freedTo;    // bytes before this position are free again; the worker's
    uint64_t head;                    // the caller's: the end of the bytes handed over
    uint64_t roomAt;                  // the caller's: where the room last given starts
    std::atomic<bool> workerWaiting;
    std::atomic<bool> callerWaiting;
    // The caller's own.
    bool tried;     // the worker was asked for
    bool threaded;  // and runs; else every record is done on the caller's thread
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

void Process(const Record& record) {
    switch (record.kind) {
        case REC_BEGIN:
            gChecks.begun = Sha256Begin(&gChecks.state) != 0;
            if (!gChecks.begun) Fail(NO_HASH, errno != 0 ? errno : ENOSYS);
            break;
        case REC_DATA:
            if (gChecks.begun)
                Sha256Add(&gChecks.state, gChecks.data + (record.end - record.count) % kRingBytes, record.count);
            break;
        case REC_END: {
            if (!gChecks.begun) break;
            unsigned char digest[kSha256Length];
            Sha256End(&gChecks.state, digest);
            gChecks.begun = false;
            if (std::memcmp(digest, record.digest, sizeof digest) != 0) Fail(MISMATCH, 0);
            break;
        }
        case REC_CANCEL:
            Sha256End(&gChecks.state, nullptr);
            gChecks.begun = false;
            break;
    }
}

// The worker: each record as soon as it is done frees its place and its
// bytes, so that a caller waiting for room goes on after one piece, not
// after the whole batch.
void WorkerBody() {
    for (;;) {
        uint32_t at = gChecks.finished.load();
        const uint32_t until = gChecks.published.load();
        if (at == until) {
            worker::Lock();
            gChecks.workerWaiting = true;
            while (gChecks.published.load() == at) worker::WaitForWork();
            gChecks.workerWaiting = false;
            worker::Unlock();
            continue;
        }
        for (; at != until; ++at) {
            const Record& record = gChecks.records[at % kRecords];
            Process(record);
            if (record.kind == REC_DATA) gChecks.freedTo = record.end;
            gChecks.finished = at + 1;
            if (gChecks.callerWaiting.load()) {
                worker::Lock();
                worker::WakeCaller();
                worker::Unlock();
            }
        }
    }
}

// Waits until ready() holds, waking the worker for it. With the lock held,
// the worker's progress cannot slip between the look and the wait.
template <typename Ready>
void WaitForWorker(Ready ready) {
    if (ready()) return;
    worker::Lock();
    gChecks.callerWaiting = true;
    while (!ready()) {
        if (gChecks.workerWaiting.load()) worker::WakeWorker();
        worker::WaitForWorker();
    }
    gChecks.callerWaiting = false;
    worker::Unlock();
}

bool RecordFree() { return gChecks.published.load() - gChecks.finished.load() < kRecords; }

// The record to fill next: with a worker, waits while the ring is full.
Record* NextRecord() {
    static Record inlineRecord;
    if (!gChecks.threaded) return &inlineRecord;
    WaitForWorker(RecordFree);
    return &gChecks.records[gChecks.published.load() % kRecords];
}

// Hands the record just filled over; the worker is woken once enough waits.
void Publish(Record* record) {
    if (!gChecks.threaded) {
        Process(*record);
        return;
    }
    const uint32_t published = gChecks.published.load() + 1;
    gChecks.published = published;
    if (gChecks.workerWaiting.load() && (published - gChecks.finished.load() >= kWakeRecords ||
                                         gChecks.head - gChecks.freedTo.load() >= kWakeBytes)) {
        worker::Lock();
        worker::WakeWorker();
        worker::Unlock();
    }
}

void Put(RecordKind kind, const unsigned char* digest) {
    Record* record = NextRecord();
    record->kind = kind;
    record->count = 0;
    if (digest != nullptr) std::memcpy(record->digest, digest, kSha256Length);
    Publish(record);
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
    Put(REC_BEGIN, nullptr);
    return 1;
}

unsigned char* DigestCheckRoom(uint32_t* count) {
    if (*count > kDigestPieceMax) *count = kDigestPieceMax;
    if (!gChecks.threaded) {
        gChecks.roomAt = 0;
        return gChecks.data;
    }
    // A piece never wraps: one that would is placed at the ring's start,
    // and the end of the ring is left unused this time round.
    uint64_t at = gChecks.head;
    const uint64_t left = kRingBytes - at % kRingBytes;
    if (left < *count) at += left;
    const uint64_t end = at + *count;
    WaitForWorker([end] { return end - gChecks.freedTo.load() <= kRingBytes && RecordFree(); });
    gChecks.roomAt = at;
    return gChecks.data + at % kRingBytes;
}

void DigestCheckPlaced(uint32_t count) {
    if (!gChecks.open || count == 0) return;
    Record* record = NextRecord();
    record->kind = REC_DATA;
    record->count = count;
    record->end = gChecks.threaded ? gChecks.roomAt + count : count;
    gChecks.head = record->end;
    Publish(record);
}

void DigestCheckAdd(const void* data, uint32_t count) {
    if (!gChecks.open) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (count != 0) {
        uint32_t piece = count;
        unsigned char* room = DigestCheckRoom(&piece);
        std::memcpy(room, bytes, piece);
        DigestCheckPlaced(piece);
        bytes += piece;
        count -= piece;
    }
}

void DigestCheckEnd(const unsigned char* expected) {
    if (!gChecks.open) return;
    gChecks.open = false;
    Put(REC_END, expected);
}

void DigestCheckCancel() {
    if (!gChecks.open) return;
    gChecks.open = false;
    Put(REC_CANCEL, nullptr);
}

int DigestChecksFailed() { return gChecks.outcome.load() != ALL_MATCHED ? 1 : 0; }

int DigestChecksSettle() {
    if (gChecks.threaded) WaitForWorker([] { return gChecks.finished.load() == gChecks.published.load(); });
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
