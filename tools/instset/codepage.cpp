// Entry names between the host's UTF-8 and the target's code page, by the
// host's conversion; which code page a package has, from its program.
#include "tools/instset/codepage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "installset/installset.h"
#include "tools/instset/host/host.h"

namespace instset {
namespace {

// The single-byte code pages a Windows system can have as its ANSI (or,
// for 437 and the other OEM pages, a producer's choice) code page.
const int kSingleByteCodePages[] = {437, 850, 852, 866, 874, 1250, 1251, 1252,
                                    1253, 1254, 1255, 1256, 1257, 1258};

// Process-wide state that DecodeReadName converts with. It starts as UTF-8, under which names pass
// through unchanged until SetReadingCodePage replaces it.
CodePage gReading = Utf8CodePage();

// Changes only the ASCII letters, so the result does not depend on the locale and the bytes of
// multi-byte characters stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Builds the name for messages and the name for the converter: 1252 gives "Windows-1252" and
// "CP1252", while 437, being below 874, gives "437" and "CP437".
CodePage SingleByte(int number) {
    std::string digits = std::to_string(number);
    return CodePage{number >= 874 ? "Windows-" + digits : digits, "CP" + digits};
}

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
size_t Utf8SequenceAt(const std::string& text, size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // Continuation bytes cannot lead a sequence. C0 and C1 could only start an overlong form, and
    // F5 upwards would exceed U+10FFFF, so all of these get length 0.
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                     : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
    // inside the text.
    if (length == 0 || i + length > text.size()) return 0;
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three
    // or four bytes. C3 A4 gives 3, then 3 << 6 | 0x24 = U+00E4.
    char32_t cp = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
    for (size_t k = 1; k < length; ++k) {
        unsigned char b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Refuses overlong three- and four-byte forms, surrogates and values past the Unicode range.
    // Overlong two-byte forms were already refused by their lead byte.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return length;
}

// Checks nothing itself: length must be the non-zero result of Utf8SequenceAt for the same
// position.
char32_t CodePointAt(const std::string& text, size_t i, size_t length) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    char32_t cp = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    return cp;
}

// Runs one conversion over the whole of `in`. On failure *failedAt is the
// offset in `in` where it stopped.
bool Convert(const char* to, const char* from, const std::string& in, std::string* out,
             size_t* failedAt) {
    return host::ConvertText(to, from, in, out, failedAt);
}

std::string HexByte(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", b);
    return text;
}

}  // namespace

// The empty converter name is the mark for "no conversion"; EncodeName, DecodeName and CodePageFor
// all test for it.
CodePage Utf8CodePage() { return CodePage{"UTF-8", ""}; }

// Ignores case. Sets *codePage only on success and *why only on failure.
bool ParseCodePage(const std::string& text, CodePage* codePage, std::string* why) {
    std::string value = Lower(text);
    if (value == "utf-8" || value == "utf8" || value == "65001") {
        *codePage = Utf8CodePage();
        return true;
    }
    std::string digits = value;
    // At most one prefix is removed, and the rest must equal a listed number as text: "CP1252" is
    // accepted, "windows-cp1252" and "01252" are not.
    for (const char* prefix : {"windows-", "cp"})
        if (digits.compare(0, std::strlen(prefix), prefix) == 0) {
            digits.erase(0, std::strlen(prefix));
            break;
        }
    for (int number : kSingleByteCodePages)
        if (digits == std::to_string(number)) {
            *codePage = SingleByte(number);
            return true;
        }
    *why = "--codepage \"" + text +
           "\" is not a code page of the list (1250 to 1258, 874, 437, 850, 852, 866, utf-8)";
    return false;
}

bool IsWindowsProgram(const std::string& hostPath, bool* windows, std::string* why) {
    *windows = false;
    // Read as the loader reads its own program file, by the reader's one
    // look at the DOS and PE headers.
    platform::FileHandle fd = host::OpenForReader(hostPath);
    if (fd < 0) {
        *why = Escaped(hostPath) + ": cannot read: " + std::strerror(errno);
        return false;
    }
    int64_t peHeader = 0;
    *windows = FindPeHeader(fd, &peHeader) != 0;
    platform::FileClose(fd);
    return true;
}

// Without a given code page the program decides: Windows-1252 for a Windows program, UTF-8 for any
// other. The program must be readable even when a code page is given.
bool CodePageFor(const std::string& hostPath, const std::string& given, CodePage* codePage,
                 std::string* why) {
    bool windows = false;
    if (!IsWindowsProgram(hostPath, &windows, why)) return false;
    if (given.empty()) {
        *codePage = windows ? SingleByte(1252) : Utf8CodePage();
        return true;
    }
    if (!ParseCodePage(given, codePage, why)) return false;
    // The refusal works one way only: UTF-8 is accepted for a Windows program too.
    if (!windows && !codePage->iconvName.empty()) {
        *why = Escaped(hostPath) + " is no Windows program: the POSIX loader creates files with UTF-8 "
                          "names, so --codepage " + given + " would name them wrongly";
        return false;
    }
    return true;
}

bool EncodeName(const CodePage& codePage, const std::string& utf8, std::string* stored,
                std::string* why) {
    // In UTF-8 the bytes are stored as they come, without the validity check below.
    if (codePage.iconvName.empty()) {
        *stored = utf8;
        return true;
    }
    // Checked before converting, so that bad input is reported by byte and offset, and a later
    // failure can be put down to a character the code page lacks.
    for (size_t i = 0; i < utf8.size();) {
        size_t length = Utf8SequenceAt(utf8, i);
        if (length == 0) {
            *why = "is not UTF-8 (byte " + HexByte(static_cast<unsigned char>(utf8[i])) +
                   " at offset " + std::to_string(i) + "), so it cannot be stored in code page " +
                   codePage.name;
            return false;
        }
        i += length;
    }
    size_t failedAt = 0;
    if (Convert(codePage.iconvName.c_str(), "UTF-8", utf8, stored, &failedAt)) return true;
    char text[16];
    // Length 0 here means the converter stopped at the end or not at the start of a character;
    // then there is no character to name and the general message is used.
    size_t length = failedAt < utf8.size() ? Utf8SequenceAt(utf8, failedAt) : 0;
    if (length == 0) {
        *why = "cannot be converted to code page " + codePage.name;
        return false;
    }
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(CodePointAt(utf8, failedAt, length)));
    *why = "holds \"" + Escaped(utf8.substr(failedAt, length)) + "\" (" + text + "), which code page " +
           codePage.name + " cannot hold";
    return false;
}

// As in EncodeName, *why is a phrase without a subject ("holds the byte ..."), for the caller to
// put the name in front.
bool DecodeName(const CodePage& codePage, const std::string& stored, std::string* utf8,
                std::string* why) {
    if (codePage.iconvName.empty()) {
        *utf8 = stored;
        return true;
    }
    size_t failedAt = 0;
    if (Convert("UTF-8", codePage.iconvName.c_str(), stored, utf8, &failedAt)) return true;
    *why = "holds the byte " +
           (failedAt < stored.size() ? HexByte(static_cast<unsigned char>(stored[failedAt]))
                                     : std::string("?")) +
           ", which means no character in code page " + codePage.name;
    return false;
}

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

// Makes text printable on one line. Control characters and invalid bytes become escapes, and where
// the backslash is not the path separator it is doubled, so a real newline and a typed \n look
// different.
std::string Escaped(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceAt(text, i);
        // Only one byte is skipped, so the scan picks up again at the next valid character: E4
        // followed by T is shown as \xE4T.
        if (length == 0) {
            shown += HexByte(b);
            ++i;
            continue;
        }
        if (length == 1) {
            switch (b) {
                case 0x1B: shown += "\\e"; break;
                case '\n': shown += "\\n"; break;
                case '\t': shown += "\\t"; break;
                case '\r': shown += "\\r"; break;
                case '\a': shown += "\\a"; break;
                // On Windows the separator of every path, and in no name.
                case '\\': shown += host::kPathSeparator == '\\' ? "\\" : "\\\\"; break;
                default: shown += b < 0x20 || b == 0x7F ? HexByte(b) : std::string(1, text[i]);
            }
        } else if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // A C1 control: some terminals take U+009B for the start of
            // an escape sequence.
            shown += HexByte(b) + HexByte(static_cast<unsigned char>(text[i + 1]));
        } else {
            shown.append(text, i, length);
        }
        i += length;
    }
    return shown;
}

// Never fails: a name that its code page cannot decode is still shown, byte by byte.
std::string ShownName(const CodePage& codePage, const std::string& stored) {
    std::string utf8;
    std::string why;
    if (DecodeName(codePage, stored, &utf8, &why)) return Escaped(utf8);
    std::string shown;
    for (char c : stored) {
        unsigned char b = static_cast<unsigned char>(c);
        // Bytes from 0x80 are written in hex even if they happen to form UTF-8, since the stored
        // text is not in that encoding.
        shown += b < 0x80 ? Escaped(std::string(1, c)) : HexByte(b);
    }
    return shown;
}

void SetReadingCodePage(const CodePage& codePage) { gReading = codePage; }

const CodePage& ReadingCodePage() { return gReading; }

// On a false return the reading code page stays as it was.
bool UseCodePageOf(const std::string& hostPath, const std::string& given, std::string* why) {
    CodePage codePage;
    bool windows = false;
    std::string unread;
    // An unreadable program is not reported here: the reason in unread is dropped, given is not
    // looked at, and reading falls back to UTF-8.
    if (!IsWindowsProgram(hostPath, &windows, &unread)) {
        SetReadingCodePage(Utf8CodePage());
        return true;
    }
    if (!CodePageFor(hostPath, given, &codePage, why)) return false;
    SetReadingCodePage(codePage);
    return true;
}

// Converts in place, and name is untouched on failure. The text can grow: the single byte E4 in
// Windows-1252 becomes the two bytes C3 A4.
bool DecodeReadName(char* name, int capacity, std::string* why) {
    std::string utf8;
    if (!DecodeName(gReading, name, &utf8, why)) return false;
    // capacity includes the terminating null, so with 260 a name of 259 bytes fits and one of 260
    // is refused.
    if (utf8.size() >= static_cast<size_t>(capacity)) {
        *why = "is " + std::to_string(utf8.size()) + " bytes long in UTF-8, more than the " +
               std::to_string(capacity - 1) + " a name of the loader's holds";
        return false;
    }
    std::memcpy(name, utf8.c_str(), utf8.size() + 1);
    return true;
}

// Takes the option out of the arguments in either spelling and closes the gap: {prog, --codepage,
// 1252, x} becomes {prog, x} with *argc 2. An empty *value after success means the option was
// absent, which CodePageFor reads as "let the program decide".
bool TakeCodePageOption(int* argc, char** argv, std::string* value, std::string* why) {
    value->clear();
    bool given = false;
    int kept = 0;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = argv[i];
        std::string found;
        if (arg == "--codepage") {
            if (i + 1 >= *argc) {
                *why = "--codepage needs a value";
                return false;
            }
            found = argv[++i];
        } else if (arg.compare(0, 11, "--codepage=") == 0) {
            found = arg.substr(11);
        } else {
            // kept never runs ahead of i, so no argument is overwritten before it has been looked
            // at.
            argv[kept++] = argv[i];
            continue;
        }
        // A second option is refused even when it repeats the same value.
        if (given) {
            *why = "the code page is given twice";
            return false;
        }
        CodePage codePage;
        // Parsed only to refuse a bad value early, an empty one included; the caller gets the
        // text, not the parsed code page.
        if (!ParseCodePage(found, &codePage, why)) return false;
        given = true;
        *value = found;
    }
    *argc = kept;
    return true;
}

}  // namespace instset
