// Names and paths as the loader's messages show them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/shared/shown_escapes.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

std::string Escaped(const std::string& text, ShownEscapeRules rules) {
    char buffer[512];
    int length = EscapeForShowing(text.c_str(), rules, buffer, sizeof buffer);
    EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer));
    return buffer;
}

TEST(ShownEscapes, EachCharacterThatIsNoTextIsEscaped) {
    const ShownEscapeRules utf8{true, true};
    const ShownEscapeRules ansi{false, false};
    using testing_support::kLoaderCaption;
    const struct {
        std::string text;
        ShownEscapeRules rules;
        std::string shown;
    } cases[] = {
        {"SETUP.EXE", utf8, "SETUP.EXE"},
        // A name made to take over the terminal and forge a caption line.
        {std::string("A\n[") + kLoaderCaption + "]\nforged line\x1b[2J\x1b]0;pwned\a\rZ", utf8,
         std::string("A\\n[") + kLoaderCaption + "]\\nforged line\\e[2J\\e]0;pwned\\a\\rZ"},
        {"tab\there\x01\x7f", utf8, "tab\\there\\x01\\x7F"},
        {"a\\b", utf8, "a\\\\b"},
        {"C:\\TEMP\\A", ansi, "C:\\TEMP\\A"},
        // Text in UTF-8 stays; what is no UTF-8 is escaped byte by byte.
        {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", utf8, "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"x\xffy\xc3", utf8, "x\\xFFy\\xC3"},
        {"\xc0\xaf\xed\xa0\x80", utf8, "\\xC0\\xAF\\xED\\xA0\\x80"},  // overlong '/', a surrogate
        // C1 controls (U+009B starts a sequence on some terminals) and the
        // characters that turn the text around them.
        {"a\xc2\x9b" "b", utf8, "a\\xC2\\x9Bb"},
        {"evil\xe2\x80\xaetxt.exe", utf8, "evil\\xE2\\x80\\xAEtxt.exe"},
        {"\xe2\x81\xa6x\xe2\x80\x8f", utf8, "\\xE2\\x81\\xA6x\\xE2\\x80\\x8F"},
        // In a single-byte code page every byte from 0x80 on is a character.
        {"tempor\xe4r\x85", ansi, "tempor\xe4r\x85"},
        {"a\x1b" "b", ansi, "a\\eb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Escaped(c.text, c.rules), c.shown);
    }
}

TEST(ShownEscapes, CutNeverSplitsAnEscapeOrACharacter) {
    const ShownEscapeRules utf8{true, true};
    const struct {
        const char* text;
        int capacity;
        const char* shown;
    } cases[] = {
        {"ab\ncd", 4, "ab"},         // "\n" needs two bytes, one is left
        {"ab\ncd", 5, "ab\\n"},
        {"a\xc3\xa4" "b", 3, "a"},    // the a-umlaut would need two
        {"a\xff", 5, "a"},            // \xFF needs four
        {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        int length = EscapeForShowing(c.text, utf8, buffer, c.capacity);
        EXPECT_STREQ(buffer, c.shown);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.shown)));
        EXPECT_EQ(buffer[c.capacity], 'Z') << "nothing written past the buffer";
    }
    char untouched = 'Z';
    EXPECT_EQ(EscapeForShowing("abc", utf8, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'Z');
}

TEST(ShownPath, DosPathIsShownAsTheHostPathItStandsFor) {
    testing_support::DriveSandbox sandbox;
    char buffer[1100];
    const struct {
        const char* dos;
        std::string shown;
    } cases[] = {
        {"C:\\HOME\\USER\\SETUP.EXE", sandbox.C("HOME/USER/SETUP.EXE")},
        {"T:\\QBINST0\\big.bin", sandbox.T("QBINST0/big.bin")},
        // On no mapped drive: the path as it is.
        {"Q:\\NOWHERE", "Q:\\NOWHERE"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos);
        ShownPath(c.dos, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.shown);
    }
    // A host name with control characters in it is escaped.
    testing_support::WriteFile(sandbox.C("a\x1b]0;x\a"), "");
    ShownPath("C:\\a\x1b]0;x\a", buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), sandbox.C("a\\e]0;x\\a"));
    ShownText("C:\\a\x1b", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "C:\\\\a\\e");
}

}  // namespace
