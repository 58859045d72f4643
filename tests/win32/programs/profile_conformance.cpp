// The profile case table (tests/support/profile_cases.cpp) on the real
// profile functions, through the Win32 back end, run under Wine by
// profile_conformance_test.sh. Prints each failure (naming its row) and the
// summary; the exit code is the number of rows that failed.
#include <cstdio>

#include "tests/support/profile_cases.h"

int main() {
    using profile_cases::Backend;
    profile_cases::Report report = profile_cases::RunAll(Backend::Windows);
    for (const std::string& failure : report.failures) std::printf("FAIL: %s\n", failure.c_str());
    std::printf("%s", profile_cases::Summary(report, Backend::Windows).c_str());
    return static_cast<int>(report.failedRows);
}
