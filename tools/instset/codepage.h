// The code page of a package's entry names. The loader hands the stored
// bytes to the system unchanged: Windows takes them in its ANSI code page,
// our POSIX layer in UTF-8. The host's names (command line, file names) are
// UTF-8, so create encodes them for the target and list, verify and extract
// decode them again.
#pragma once

#include <string>

namespace instset {

struct CodePage {
    std::string name;       // as shown: "UTF-8", "Windows-1252", "437", ...
    std::string iconvName;  // empty for UTF-8: the bytes stay as they are
};

// UTF-8: the names of a package for the POSIX loader.
CodePage Utf8CodePage();

// The code page a --codepage value names: 437, 850, 852, 866, 874, 1250 to
// 1258 (also as cpNNN or windows-NNN), or utf-8 / 65001. Single-byte code
// pages only: the loader checks names byte by byte for '\' and ':', which
// a trail byte of a double-byte code page can be. False with the reason.
bool ParseCodePage(const std::string& text, CodePage* codePage, std::string* why);

// Whether the program at hostPath is a Windows (PE) program: "MZ", and
// "PE\0\0" where the DOS header's last field points. False with *why set
// when it cannot be read; *windows is false for anything but PE.
bool IsWindowsProgram(const std::string& hostPath, bool* windows, std::string* why);

// The code page of the names of a package whose program file (or stub) is
// at hostPath: `given` when not empty (a --codepage value), else
// Windows-1252 for a Windows program and UTF-8 for any other. The POSIX
// loader reads UTF-8 only, so a code page other than UTF-8 for it is
// refused. False with the reason.
bool CodePageFor(const std::string& hostPath, const std::string& given, CodePage* codePage,
                 std::string* why);

// A host name (UTF-8) as the target stores it. False with the reason when
// the code page cannot hold it (or it is not UTF-8).
bool EncodeName(const CodePage& codePage, const std::string& utf8, std::string* stored,
                std::string* why);

// A stored name as the host names it (UTF-8). False with the reason when a
// byte means no character in the code page.
bool DecodeName(const CodePage& codePage, const std::string& stored, std::string* utf8,
                std::string* why);

// Text from a set (a name, or a path that holds one) as every message and
// listing shows it, so that no name can move the cursor, recolour the
// terminal or start a line of its own: valid UTF-8 text stays as it is;
// ESC, LF, TAB, CR and BEL become \e \n \t \r \a, a backslash \\ (on
// Windows, whose paths it separates, a backslash stays as it is), and
// every other byte of a control character (below 0x20, 0x7F, the C1
// controls U+0080 to U+009F) and every byte that is not part of valid
// UTF-8 becomes \xNN.
std::string Escaped(const std::string& text);

// Text from a set in double quotes for a message: "TEXT", Escaped.
std::string Quoted(const std::string& text);

// A stored name for showing: decoded, then Escaped; when it cannot be
// decoded, its bytes above 0x7F as \xNN and the rest Escaped.
std::string ShownName(const CodePage& codePage, const std::string& stored);

// The code page the reading commands decode names in (reading.h's walk
// follows volume links by it); UTF-8 until set.
void SetReadingCodePage(const CodePage& codePage);
const CodePage& ReadingCodePage();

// Sets the reading code page for the package at hostPath by CodePageFor.
// A program file that cannot be read is left to the walk to report (UTF-8
// meanwhile). False with the reason for a refused code page.
bool UseCodePageOf(const std::string& hostPath, const std::string& given, std::string* why);

// Decodes the stored name in `name` (a buffer of `capacity` bytes) in
// place by the reading code page. False with the reason, the name
// unchanged, when it cannot be decoded or its UTF-8 form does not fit.
bool DecodeReadName(char* name, int capacity, std::string* why);

// Takes "--codepage CP" or "--codepage=CP" out of a command's arguments
// (argc and argv are updated); *value is empty when it was not given.
// False with the reason for a wrong call (no value, given twice, a code
// page not in the list).
bool TakeCodePageOption(int* argc, char** argv, std::string* value, std::string* why);

}  // namespace instset
