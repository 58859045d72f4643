// The digest checks: data handed over in chunks of any size is compared
// with the digest expected, across the ring's wrap and with the caller
// waiting on a full ring; a mismatch is reported however many checks
// follow it; cancelled checks never fail; and with no worker thread the
// same happens on the caller's thread.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/seams.h"

namespace {

using platform::DigestCheckAdd;
using platform::DigestCheckBegin;
using platform::DigestCheckCancel;
using platform::DigestCheckEnd;
using platform::DigestChecksFailed;
using platform::DigestChecksReset;
using platform::DigestChecksSettle;

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The published test vectors of SHA-256.
struct Vector {
    std::string data;
    std::string digest;
};
const std::vector<Vector>& Vectors() {
    static const std::vector<Vector> vectors = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return vectors;
}

// One check of data handed over in chunks of chunk bytes, against digest
// (with one bit flipped when spoil is set).
void Check(const Vector& v, size_t chunk, bool spoil = false) {
    ASSERT_EQ(DigestCheckBegin(), 1);
    for (size_t at = 0; at < v.data.size(); at += chunk) {
        const size_t n = v.data.size() - at < chunk ? v.data.size() - at : chunk;
        DigestCheckAdd(v.data.data() + at, static_cast<uint32_t>(n));
    }
    std::vector<unsigned char> expected = FromHex(v.digest);
    if (spoil) expected[31] ^= 1;
    DigestCheckEnd(expected.data());
}

int ThreadsOfThisProcess() {
    int threads = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) threads += e->d_name[0] != '.';
        closedir(d);
    }
    return threads;
}

class DigestChecks : public ::testing::Test {
protected:
    void SetUp() override { platform::seams::Reset(); }
    void TearDown() override {
        DigestChecksReset();
        platform::seams::Reset();
    }

    // The whole story: the vectors in chunks of every awkward size, three
    // megabytes in all, so the ring wraps and the caller waits on it; then
    // one spoilt check among a thousand small ones.
    void RunTheStory() {
        // (Pieces of more than kDigestPieceMax are cut; one just past it
        // leaves a byte to the next piece, which then meets the ring's end.)
        for (size_t chunk : {size_t{1} << 20, size_t{platform::kDigestPieceMax} + 1, size_t{4096}, size_t{4095},
                             size_t{4097}, size_t{1}}) {
            for (const Vector& v : Vectors()) {
                if (chunk == 1 && v.data.size() > 100000) continue;  // a million calls say nothing more
                Check(v, chunk);
            }
        }
        EXPECT_EQ(DigestChecksSettle(), 1);
        EXPECT_EQ(DigestChecksFailed(), 0);

        for (int i = 0; i < 1000; ++i) {
            Check(Vectors()[i % 3], 4096, i == 437);
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(DigestChecksSettle(), 0);
        EXPECT_EQ(errno, 0) << "a mismatch, not a missing hash";
        EXPECT_EQ(DigestChecksFailed(), 1);

        // Forgotten once reset; a cancelled check is never compared.
        DigestChecksReset();
        EXPECT_EQ(DigestChecksFailed(), 0);
        ASSERT_EQ(DigestCheckBegin(), 1);
        DigestCheckAdd("not abc", 7);
        DigestCheckCancel();
        Check(Vectors()[1], 2);
        EXPECT_EQ(DigestChecksSettle(), 1);

        // The verdict on the last check, however recent, is waited for.
        Check(Vectors()[2], 4096, true);
        EXPECT_EQ(DigestChecksSettle(), 0);
    }
};

TEST_F(DigestChecks, CompareBesideTheCaller) {
    RunTheStory();
    EXPECT_EQ(ThreadsOfThisProcess(), 2) << "the checks run on a worker thread";
}

TEST_F(DigestChecks, CompareOnTheCallersThreadWhenNoThreadStarts) {
    platform::seams::FailCall(platform::seams::Op::StartThread, 1, EAGAIN);
    RunTheStory();
    EXPECT_EQ(ThreadsOfThisProcess(), 1);
}

// Data put straight into the room the checks give, as the copy reads it
// there: the room is cut to kDigestPieceMax, and what is placed there is
// hashed where it lies, with and without a worker, across the ring's wrap.
TEST_F(DigestChecks, DataPlacedInTheRoomIsHashedWhereItLies) {
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "on the worker" : "on the caller's thread");
        if (!threaded) platform::seams::FailCall(platform::seams::Op::StartThread, 1, EAGAIN);
        const Vector& v = Vectors()[3];  // a million bytes
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(DigestCheckBegin(), 1);
            for (size_t at = 0; at < v.data.size();) {
                uint32_t count = 1u << 20;
                unsigned char* room = platform::DigestCheckRoom(&count);
                ASSERT_EQ(count, platform::kDigestPieceMax);
                const size_t n = v.data.size() - at < count ? v.data.size() - at : count;
                std::memcpy(room, v.data.data() + at, n);
                platform::DigestCheckPlaced(static_cast<uint32_t>(n));
                at += n;
            }
            DigestCheckEnd(FromHex(v.digest).data());
        }
        EXPECT_EQ(DigestChecksSettle(), 1);
        // The room's bytes are what is hashed: a byte changed there before
        // it is placed is a mismatch.
        ASSERT_EQ(DigestCheckBegin(), 1);
        uint32_t count = 3;
        unsigned char* room = platform::DigestCheckRoom(&count);
        ASSERT_EQ(count, 3u);
        std::memcpy(room, "abd", 3);
        platform::DigestCheckPlaced(3);
        DigestCheckEnd(FromHex(Vectors()[1].digest).data());
        EXPECT_EQ(DigestChecksSettle(), 0);
        DigestChecksReset();
        if (threaded) {
            EXPECT_EQ(ThreadsOfThisProcess(), 2);
        }
    }
}

// A check begun and begun again without an end: the first is dropped, the
// second judged alone.
TEST_F(DigestChecks, ABeginEndsTheCheckLeftOpen) {
    ASSERT_EQ(DigestCheckBegin(), 1);
    DigestCheckAdd("xyz", 3);
    Check(Vectors()[1], 4096);
    EXPECT_EQ(DigestChecksSettle(), 1);
}

}  // namespace
