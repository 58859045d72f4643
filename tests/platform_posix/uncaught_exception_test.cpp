// The stub's end by an exception nothing catches: its own line on standard
// error and an abort, without the C++ runtime's handler (which would name
// the exception's type through the demangler).
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

[[noreturn]] __attribute__((noinline)) void Throw(int kind) {
    if (kind == 0) throw std::bad_alloc();
    if (kind == 1) throw std::runtime_error("a runtime error");
    throw 42;
}

// An exception that leaves a function which throws none ends the program
// through std::terminate, as one that leaves main does.
void Uncaught(int kind) noexcept { Throw(kind); }

TEST(UncaughtException, TheLoaderSaysSoAndAborts) {
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EXIT(Uncaught(kind), testing::KilledBySignal(SIGABRT),
                    "^loader: ended by an exception nothing caught\n$");
    }
}

}  // namespace
