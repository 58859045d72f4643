// The POSIX back end's answer on file names: no plain name names another
// file or a device here, and a file created under each of them is a file
// of exactly that name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

using namespace platform;

using namespace testing_support;

namespace {

TEST(FileNames, EveryPlainNameIsAFileOfItsOwn) {
    const std::vector<std::string> names = {"aux.c", "con.h", "notes.", "nul",  "trailing ", "CON",
                                            "PRN",   "COM1",  "lpt9.x", "...",  "NUL .txt",  "a<b>",
                                            "p|q",   "tab\tx", "README.TXT"};
    DriveSandbox drives;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(platform::FileNameNamesAnotherFile(name.data(), static_cast<int>(name.size())));
        std::string path = "T:\\" + name;
        platform::FileHandle h = platform::FileCreateNew(path.c_str());
        ASSERT_GE(h, 0);
        EXPECT_EQ(platform::FileWrite(h, name.data(), static_cast<uint32_t>(name.size())),
                  static_cast<int32_t>(name.size()));
        EXPECT_EQ(platform::FileClose(h), 0);
        EXPECT_EQ(ReadFile(drives.T(name)), name);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ListDirectory(drives.T()), sorted) << "nothing else was created";
}

}  // namespace
