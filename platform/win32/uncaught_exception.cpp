// The end of the loader when an exception is never caught (an allocation
// of the back end that fails): it says so on standard error, where there
// is one, and aborts, as the C++ runtime's own handler does. Defined here
// so that loader.exe does not carry the runtime's handler, which names the
// exception's type through the demangler: some 45 KB of every package.
#include "platform/win32/win32.h"

#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    static const char kText[] = "loader: ended by an exception nothing caught\r\n";
    ::HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    ::DWORD written = 0;
    if (err != nullptr && err != INVALID_HANDLE_VALUE) ::WriteFile(err, kText, sizeof kText - 1, &written, nullptr);
    std::abort();
}

}  // namespace __gnu_cxx
