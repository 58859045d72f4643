// The digest checks: data handed over in chunks of any size is compared
// with the digest expected, across the ring's wrap and with the caller
// waiting on a full ring; a mismatch is reported however many checks
// follow it; cancelled checks never fail; and with no worker thread the
// same happens on the caller's thread.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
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
        for (size_t chunk : {size_t{1} << 20, size_t{4096}, size_t{4095}, size_t{4097}, size_t{1}}) {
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

// A check begun and begun again without an end: the first is dropped, the
// second judged alone.
TEST_F(DigestChecks, ABeginEndsTheCheckLeftOpen) {
    ASSERT_EQ(DigestCheckBegin(), 1);
    DigestCheckAdd("xyz", 3);
    Check(Vectors()[1], 4096);
    EXPECT_EQ(DigestChecksSettle(), 1);
}

}  // namespace
