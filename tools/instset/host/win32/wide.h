// UTF-8 at instset's interface, UTF-16 at the system's, and the system's
// errors as the C runtime's numbers.
#pragma once

#include <string>

namespace instset {
namespace host {
namespace win32 {

// The UTF-16 form of a UTF-8 text; false when it is not UTF-8.
bool WideOf(const std::string& utf8, std::wstring* wide);

// The UTF-8 form of a UTF-16 text (an unpaired surrogate becomes U+FFFD).
std::string Utf8Of(const wchar_t* wide, size_t length);
std::string Utf8Of(const std::wstring& wide);

// Sets errno to the C runtime's number nearest to a Windows error.
void SetErrnoFrom(unsigned long windowsError);

// The same for the thread's last error.
void SetErrnoFromLastError();

}  // namespace win32
}  // namespace host
}  // namespace instset
