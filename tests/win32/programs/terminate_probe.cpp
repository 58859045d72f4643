// A console program with the loader's handler of an exception nothing
// catches: it ends by one, of the kind named by its argument (bad_alloc,
// runtime_error or an int).
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

[[noreturn]] __attribute__((noinline)) void Throw(const char* kind) {
    if (std::strcmp(kind, "bad_alloc") == 0) throw std::bad_alloc();
    if (std::strcmp(kind, "runtime_error") == 0) throw std::runtime_error("a runtime error");
    throw 42;
}

// An exception that leaves a function which throws none ends the program
// through std::terminate.
void Uncaught(const char* kind) noexcept { Throw(kind); }

}  // namespace

int main(int argc, char** argv) {
    Uncaught(argc > 1 ? argv[1] : "");
    return 0;
}
