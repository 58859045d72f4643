// The Windows rules of a file name, as the Win32 back end and instset take
// them: every rule with the names that break it, and the names that only
// resemble a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_names.h"

namespace {

using namespace platform;

struct NameCase {
    std::string name;
    int faults;
};

TEST(WindowsNames, EachNameBreaksExactlyItsRules) {
    const int kDevice = NAME_DEVICE;
    const int kDot = NAME_ENDS_IN_DOT_OR_BLANK;
    const std::vector<NameCase> cases = {
        // Names of a file of their own.
        {"README.TXT", 0}, {"a", 0}, {"...x", 0}, {" lead", 0}, {"caf\xE9.txt", 0}, {"\x7F", 0},
        // Devices: the stem before the first dot, trailing blanks dropped,
        // ASCII case ignored.
        {"NUL", kDevice}, {"con", kDevice}, {"Prn.txt", kDevice}, {"AUX.tar.gz", kDevice},
        {"aux.c", kDevice}, {"con.h", kDevice}, {"COM1", kDevice}, {"com9.log", kDevice},
        {"LPT1", kDevice}, {"lpt9.x", kDevice}, {"NUL .txt", kDevice}, {"nul  ", kDevice | kDot},
        {"con.", kDevice | kDot},
        // The console and clock devices, and the ports numbered with a
        // superscript digit (Windows-1252 bytes B9, B2, B3).
        {"CONIN$", kDevice}, {"conout$.txt", kDevice}, {"CLOCK$", kDevice}, {"Clock$ .log", kDevice},
        {"COM\xB9", kDevice}, {"lpt\xB2.txt", kDevice}, {"COM\xB3", kDevice},
        // Only resembling a device.
        {"COM0", 0}, {"COM10", 0}, {"LPT", 0}, {"CONSOLE", 0}, {"NULL.TXT", 0}, {"AUX_", 0},
        {"XCON", 0}, {".CON", 0}, {"A.NUL", 0}, {"CO.M1", 0},
        {"CONIN", 0}, {"CONIN$X", 0}, {"CONOUT", 0}, {"CLOCK", 0}, {"$CLOCK", 0}, {"COM\xB4", 0}, {"LPT\xB9\xB9", 0},
        // A trailing dot or blank.
        {"README.", kDot}, {"notes.", kDot}, {"README ", kDot}, {"trailing ", kDot},
        {"A.TXT.", kDot}, {"...", kDot},
        // Refused by Windows outright.
        {"A\tB", NAME_CONTROL_CHARACTER}, {std::string("\x01") + "A", NAME_CONTROL_CHARACTER},
        {"a<b", NAME_RESERVED_CHARACTER}, {"a>b", NAME_RESERVED_CHARACTER},
        {"a\"b", NAME_RESERVED_CHARACTER}, {"P|Q.V02", NAME_RESERVED_CHARACTER},
        {"q?", NAME_RESERVED_CHARACTER}, {"a*b", NAME_RESERVED_CHARACTER},
        {"a?\x1F.", NAME_RESERVED_CHARACTER | NAME_CONTROL_CHARACTER | kDot},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int length = static_cast<int>(c.name.size());
        EXPECT_EQ(WindowsNameFaults(c.name.data(), length), c.faults);
        EXPECT_EQ(IsDeviceName(c.name.data(), length), (c.faults & NAME_DEVICE) != 0);
        EXPECT_EQ(WindowsNameNamesAnotherFile(c.name.data(), length),
                  (c.faults & (NAME_DEVICE | NAME_ENDS_IN_DOT_OR_BLANK)) != 0);
    }
}

TEST(WindowsNames, OnlyTheGivenLengthIsLookedAt) {
    // "AUX" followed by bytes outside the name; "NUL." cut before its dot.
    EXPECT_TRUE(IsDeviceName("AUXILIARY", 3));
    EXPECT_EQ(WindowsNameFaults("NUL.", 3), NAME_DEVICE);
    EXPECT_EQ(WindowsNameFaults("A*", 1), 0);
}

}  // namespace
