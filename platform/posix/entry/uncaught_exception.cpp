// The end of the loader when an exception is never caught (an allocation
// of the back end that fails): it says so and aborts, as the C++ runtime's
// own handler does. Defined here so that the statically linked stub does
// not carry the runtime's handler, which names the exception's type
// through the demangler: some 40 KB that every package would ship.
#include <unistd.h>

#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    static const char kText[] = "loader: ended by an exception nothing caught\n";
    ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)ignored;
    std::abort();
}

}  // namespace __gnu_cxx
