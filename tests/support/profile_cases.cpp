// The profile case table and its runner, the same source on both back ends.
#include "tests/support/profile_cases.h"

#include <cstdio>
#include <string>
#include <utility>

namespace profile_cases {
namespace {

using namespace std::string_literals;
using platform::UINT;

// As a row's `before` this means the file is removed ahead of the call; as its `after`, that no
// file may exist once the call is done. It is not the same as "", which stands for a file that
// exists and holds no bytes.
const std::nullopt_t kNoFile = std::nullopt;
// No row stores 99 as a value, so a lookup that yields 99 can only have fallen back to its
// default, while a present value without digits shows up as 0.
const int kDefault = 99;  // the default of the lookups: what a missing key gives

// Gives both back ends the same expected number, so a row built only from such lookups must keep
// Difference::None or CheckRow turns it down.
Lookup Same(const std::string& section, const std::string& key, int defaultValue, UINT expected) {
    return Lookup{section, key, defaultValue, expected, expected};
}

// The Windows result comes first, then the POSIX one; both are UINT, so swapped arguments would
// compile. A row whose two numbers differ must also name its Difference, or CheckRow refuses it
// before anything runs.
Lookup Differing(const std::string& section, const std::string& key, int defaultValue, UINT windows,
                 UINT posix) {
    return Lookup{section, key, defaultValue, windows, posix};
}

// Leaves `write` unset and uses `before` twice, since a row that only reads must find its file
// unchanged: CheckRow insists on it and RunCase compares the bytes on both back ends. The default
// comes last, after the expected number, so that rows content with 99 can leave it out.
Case Read(std::string name, std::optional<std::string> before, const std::string& section,
          const std::string& key, UINT expected, int defaultValue = kDefault) {
    Case row;
    row.name = "read: " + name;
    row.before = before;
    row.after = before;
    row.lookups = {Same(section, key, defaultValue, expected)};
    return row;
}

Case ReadDiffering(std::string name, std::string before, const std::string& section,
                   const std::string& key, UINT windows, UINT posix, Difference difference) {
    // The number handed to Read does not survive: the next statement replaces the single lookup
    // with one that carries both answers. Going through Read keeps the name prefix and the rule
    // that `after` equals `before` in one place.
    Case row = Read(std::move(name), before, section, key, windows);
    row.lookups = {Differing(section, key, kDefault, windows, posix)};
    row.difference = difference;
    return row;
}

Case Edit(std::string name, std::optional<std::string> before, Write write,
          std::optional<std::string> after, std::vector<Lookup> lookups) {
    // The prefix is picked before `write` is moved into the row below. It points to a string
    // literal, so it stays valid after that move.
    const char* call = write.call == Call::SetKey      ? "set: "
                       : write.call == Call::DeleteKey ? "delete key: "
                                                       : "delete section: ";
    Case row;
    row.name = call + name;
    row.before = std::move(before);
    row.write = std::move(write);
    row.after = std::move(after);
    row.lookups = std::move(lookups);
    return row;
}

Case SetKey(std::string name, std::optional<std::string> before, const std::string& section,
            const std::string& key, const std::string& value, std::optional<std::string> after,
            std::vector<Lookup> lookups) {
    // The value goes in exactly as written, blanks included: the row that passes " 1 " expects the
    // callee to trim it and store `Active=1`.
    return Edit(std::move(name), std::move(before), Write{Call::SetKey, section, key, value},
                std::move(after), std::move(lookups));
}

Case DeleteKey(std::string name, std::optional<std::string> before, const std::string& section,
               const std::string& key, std::optional<std::string> after, std::vector<Lookup> lookups) {
    // The empty value is only a filler. RunCase goes by Call::DeleteKey and passes a null value
    // pointer, which is what asks for a deletion; an empty string would set the key to nothing
    // instead.
    return Edit(std::move(name), std::move(before), Write{Call::DeleteKey, section, key, ""},
                std::move(after), std::move(lookups));
}

Case DeleteSection(std::string name, std::optional<std::string> before, const std::string& section,
                   std::optional<std::string> after, std::vector<Lookup> lookups) {
    // Key and value are fillers here too: RunCase turns the key into a null pointer, and the value
    // as well because it is empty. The row that wants a value alongside the null key calls Edit
    // directly.
    return Edit(std::move(name), std::move(before), Write{Call::DeleteSection, section, "", ""},
                std::move(after), std::move(lookups));
}

// The builders for writing rows take no Difference, so the rows that need one are wrapped in this.
// It works on its own copy of the row and returns it.
Case WithDifference(Case row, Difference difference) {
    row.difference = difference;
    return row;
}

// A UTF-8 byte-order mark.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Reading an integer.
std::vector<Case> ReadingCases() {
    const std::string longRun(70000, 'x');  // a line longer than any buffer of 64 KB
    // Blanks between '=' and the digits have to be skipped however many there are: with 70000 of
    // them the digits of 42 lie beyond the first 65536 bytes of the file, and the answer must
    // still be 42.
    const std::string longBlanks(70000, ' ');
    // Two rows start with this mark. Before `[Loader]` it hides the header on POSIX, where the
    // mark belongs to the line's text, so the lookup falls back to 99 while Windows reads 1.
    // Before a comment line it does no harm, and both back ends read 1.
    const std::string bom = kByteOrderMark;
    // Numbers are taken modulo 2^32: 99999999999 - 23 * 4294967296 = 1215752191, and -1 becomes
    // 0xFFFFFFFF. Literals with a NUL byte need the `s` suffix, since a plain literal would be cut
    // at the NUL when it becomes a string. In `\0""7` the literal is split so that the 7 is not
    // taken into the octal escape, which would make one byte out of two.
    return {
        Read("CR LF lines", "[Loader]\r\nActive=1\r\n", "Loader", "Active", 1),
        Read("LF lines", "[Loader]\nActive=8\n", "Loader", "Active", 8),
        Read("no final line break", "[Loader]\r\nActive=6", "Loader", "Active", 6),
        Read("a final CR without LF", "[Loader]\r\nActive=6\r", "Loader", "Active", 6),
        Read("names in another case", "[loader]\r\nACTIVE=3\r\n", "LOADER", "active", 3),
        Read("blanks and tabs around header, key and value", "  [ Loader ]\t\r\n\t Active \t=\t 7 \r\n",
             "Loader", "Active", 7),
        Read("blanks around the names asked", "[Loader]\r\nActive=7\r\n", " Loader\t", "\tActive ", 7),
        Read("leading digits of 2abc", "[Loader]\r\nActive=2abc\r\n", "Loader", "Active", 2),
        Read("a value with blanks around it", "[Loader]\r\nActive= 7 \r\n", "Loader", "Active", 7),
        Read("-1", "[Loader]\r\nActive=-1\r\n", "Loader", "Active", 0xFFFFFFFFu),
        Read("+4", "[Loader]\r\nActive=+4\r\n", "Loader", "Active", 4),
        Read("-2147483648", "[Loader]\r\nActive=-2147483648\r\n", "Loader", "Active", 0x80000000u),
        Read("4294967296 wraps to 0", "[Loader]\r\nActive=4294967296\r\n", "Loader", "Active", 0),
        Read("4294967297 wraps to 1", "[Loader]\r\nActive=4294967297\r\n", "Loader", "Active", 1),
        Read("99999999999 modulo 2^32", "[Loader]\r\nActive=99999999999\r\n", "Loader", "Active",
             1215752191u),
        Read("no digits", "[Loader]\r\nActive=abc\r\n", "Loader", "Active", 0),
        Read("double quotes dropped", "[Loader]\r\nActive=\"5\"\r\n", "Loader", "Active", 5),
        Read("single quotes dropped", "[Loader]\r\nActive='5'\r\n", "Loader", "Active", 5),
        Read("the value runs to the line end", "[Loader]\r\nActive=1=2\r\n", "Loader", "Active", 1),
        ReadDiffering("a present but empty value", "[Loader]\r\nActive=\r\n", "Loader", "Active", kDefault,
                      0, Difference::EmptyValueReadsZero),
        ReadDiffering("a hexadecimal value", "[Loader]\r\nActive=0x10\r\n", "Loader", "Active", 16, 0,
                      Difference::DecimalDigitsOnly),
        Read("no file", kNoFile, "Loader", "Active", kDefault),
        Read("an empty file", "", "Loader", "Active", kDefault),
        Read("no such section", "[Other]\r\nActive=1\r\n", "Loader", "Active", kDefault),
        Read("no such key", "[Loader]\r\nOther=1\r\n", "Loader", "Active", kDefault),
        Read("a line without '=' is no entry", "[Loader]\r\nActive\r\n", "Loader", "Active", kDefault),
        Read("a comment is no entry", "[Loader]\r\n;Active=5\r\n", "Loader", "Active", kDefault),
        Read("an indented comment is no entry", "[Loader]\r\n  ; Active=5\r\n", "Loader", "Active", kDefault),
        Read("an entry before any section", "Active=5\r\n[Loader]\r\n", "Loader", "Active", kDefault),
        Read("a header without its bracket", "[Loader\r\nActive=5\r\n", "Loader", "Active", kDefault),
        Read("text after the header's bracket", "[Loader]x\r\nActive=5\r\n", "Loader", "Active", 5),
        Read("a section ends at the next header", "[Loader]\r\n[Other]\r\nActive=5\r\n", "Loader", "Active",
             kDefault),
        Read("a section twice: the first is read",
             "[Loader]\r\nActive=1\r\n[Other]\r\n[Loader]\r\nActive=2\r\n", "Loader", "Active", 1),
        Read("a section twice: only the first is searched", "[Loader]\r\nX=1\r\n[LOADER]\r\nActive=2\r\n",
             "Loader", "Active", kDefault),
        Read("an empty key names no entry", "[Loader]\r\nActive=1\r\n", "Loader", "", kDefault),
        Read("a key twice: the first is read", "[Loader]\r\nActive=1\r\nActive=2\r\n", "Loader", "Active", 1),
        Read("a NUL byte ends the value", "[Loader]\r\nActive=1\0""7\r\n"s, "Loader", "Active", 1),
        Read("a NUL byte in an earlier line", "; a\0b\r\n[Loader]\r\nActive=3\r\n"s, "Loader", "Active", 3),
        Read("a NUL byte inside the section name", "[Lo\0ader]\r\nActive=4\r\n"s, "Loader", "Active",
             kDefault),
        Read("a 70 KB line before the section", "; " + longRun + "\r\n[Loader]\r\nActive=5\r\n", "Loader",
             "Active", 5),
        Read("a 70 KB entry before the key", "[Loader]\r\nLong=" + longRun + "\r\nActive=5", "Loader",
             "Active", 5),
        Read("70 KB of blanks before the value", "[Loader]\r\nActive=" + longBlanks + "42\r\n", "Loader",
             "Active", 42),
        ReadDiffering("a byte-order mark before the first header",
                      bom + "[Loader]\r\nActive=1\r\n", "Loader", "Active", 1, kDefault,
                      Difference::ByteOrderMarkIsText),
        Read("a byte-order mark before a comment", bom + "; c\r\n[Loader]\r\nActive=1\r\n", "Loader",
             "Active", 1),

        // Line ends: CR, LF and CR LF alike end a line.
        Read("lone CR lines", "[Loader]\rActive=1\rCount=2\r", "Loader", "Count", 2),
        Read("lone CR lines, the first key", "[Loader]\rActive=1\rCount=2\r", "Loader", "Active", 1),
        Read("a lone CR inside a CR LF file", "[Loader]\r\nActive=1\rCount=2\r\n", "Loader", "Count", 2),
        Read("lone CR lines, the second section", "[Other]\rActive=9\r[Loader]\rActive=4\r", "Loader",
             "Active", 4),
        Read("a lone CR before a header in an LF file", "; note\r[Loader]\nActive=2\n", "Loader", "Active", 2),
        Read("a lone CR inside a value's line", "[Loader]\nActive=7\rX=1\n", "Loader", "X", 1),
        Read("LF CR line ends", "[Loader]\n\rActive=5\n\r", "Loader", "Active", 5),
        Read("CR CR LF line ends", "[Loader]\r\r\nActive=3\r\r\n", "Loader", "Active", 3),

    };
}

// Deleting a section.
std::vector<Case> SectionDeletionCases() {
    // A section reaches from its header to the next header or the end of the file, so its comments
    // and trailing blank lines go with it, while the blank line before the header stays. Bytes
    // outside it keep their own line ends, even mixed ones. Deleting the only section leaves an
    // empty file, not a missing one. With the name present twice, POSIX removes both and reads 99;
    // Windows removes the first and then reads 2 from the second.
    return {
        DeleteSection("a middle section of a CR LF file",
                      "; shared\r\n\r\n[Setup]\r\nDone=0\r\n\r\n[Loader]\r\nActive=1\r\n; note\r\n\r\n[Other]\r\nX=1\r\n",
                      "Loader", "; shared\r\n\r\n[Setup]\r\nDone=0\r\n\r\n[Other]\r\nX=1\r\n",
                      {Same("Loader", "Active", kDefault, kDefault), Same("Setup", "Done", kDefault, 0),
                       Same("Other", "X", kDefault, 1)}),
        DeleteSection("a section of an LF file", "[A]\na=1\n\n[Loader]\nActive=1\n\n[B]\nb=2\n", "Loader",
                      "[A]\na=1\n\n[B]\nb=2\n",
                      {Same("Loader", "Active", kDefault, kDefault), Same("B", "b", kDefault, 2)}),
        DeleteSection("mixed line ends of the other lines kept", "[A]\na=1\r\n[Loader]\r\nActive=1\n[B]\r\nb=2\n",
                      "Loader", "[A]\na=1\r\n[B]\r\nb=2\n",
                      {Same("A", "a", kDefault, 1), Same("B", "b", kDefault, 2)}),
        DeleteSection("the last section without a final line break", "[A]\r\na=1\r\n[Loader]\r\nActive=1",
                      "Loader", "[A]\r\na=1\r\n", {Same("Loader", "Active", kDefault, kDefault)}),
        DeleteSection("the first section, lines before it kept", "; top\r\n[Loader]\r\nActive=1\r\n[A]\r\na=1",
                      "Loader", "; top\r\n[A]\r\na=1",
                      {Same("Loader", "Active", kDefault, kDefault), Same("A", "a", kDefault, 1)}),
        WithDifference(
            DeleteSection("a section that appears twice",
                          "[Loader]\r\nActive=1\r\n[A]\r\na=1\r\n[ loader ]\r\nActive=2\r\n[B]\r\n", "LOADER",
                          "[A]\r\na=1\r\n[B]\r\n",
                          {Differing("Loader", "Active", kDefault, 2, kDefault), Same("A", "a", kDefault, 1)}),
            Difference::EverySectionDeleted),
        DeleteSection("the only section", "[Loader]\r\nActive=1\r\n", "Loader", "",
                      {Same("Loader", "Active", kDefault, kDefault)}),
        Edit("a value given with no key still deletes the section", "[Loader]\r\nActive=1\r\n[A]\r\n",
             Write{Call::DeleteSection, "Loader", "", "x"}, "[A]\r\n",
             {Same("Loader", "Active", kDefault, kDefault)}),
        DeleteSection("a missing section: the file untouched", "[A]\r\na=1\r\n; [Loader]\r\n", "Loader",
                      "[A]\r\na=1\r\n; [Loader]\r\n", {Same("A", "a", kDefault, 1)}),
        DeleteSection("from an empty file", "", "Loader", "", {Same("Loader", "Active", kDefault, kDefault)}),
        DeleteSection("from a missing file: nothing made", kNoFile, "Loader", kNoFile,
                      {Same("Loader", "Active", kDefault, kDefault)}),
        DeleteSection("a key named like the section is no header", "[A]\r\nLoader=1\r\n", "Loader",
                      "[A]\r\nLoader=1\r\n", {Same("A", "Loader", kDefault, 1)}),
        DeleteSection("a section of a lone CR file", "[Other]\rX=1\r[Loader]\rActive=1\r[B]\rb=2\r", "Loader",
                      "[Other]\rX=1\r[B]\rb=2\r",
                      {Same("Loader", "Active", kDefault, kDefault), Same("Other", "X", kDefault, 1),
                       Same("B", "b", kDefault, 2)}),
        DeleteSection("a section ended by a lone CR header line in a CR LF file",
                      "[Loader]\r\nActive=1\r[Setup]\r\nDone=1\r\n", "Loader", "[Setup]\r\nDone=1\r\n",
                      {Same("Loader", "Active", kDefault, kDefault), Same("Setup", "Done", kDefault, 1)}),
        DeleteSection("the last section of a lone CR file without a final line break",
                      "[A]\ra=1\r[Loader]\rActive=1", "Loader", "[A]\ra=1\r",
                      {Same("Loader", "Active", kDefault, kDefault), Same("A", "a", kDefault, 1)}),
        DeleteSection("a section of a CR CR LF file", "[Loader]\r\r\nActive=1\r\r\n[B]\r\r\nb=2\r\r\n", "Loader",
                      "[B]\r\r\nb=2\r\r\n",
                      {Same("Loader", "Active", kDefault, kDefault), Same("B", "b", kDefault, 2)}),

    };
}

// Setting a key.
std::vector<Case> KeySettingCases() {
    // In the row that uses this mark POSIX does not see `[Loader]` in the first line, so the key
    // goes into a new section at the end and `Other` is no longer found: 99 against 5 on Windows.
    // `Active` reads 2 on both, which is why the row looks up `Other` as well.
    const std::string bom = kByteOrderMark;
    // A new key goes after the last line of the first matching section that is not blank; a new
    // section goes at the end of the file, after an unterminated last line has been ended. Added
    // lines end as the file's first line does, or with CR LF when the file has no line end, apart
    // from the row explained below. Replacing a value touches the value alone: `  active = 0 `
    // becomes `  active = 12 `, with its spelling and blanks kept.
    return {
        SetKey("into a new file", kNoFile, "Loader", "Active", "1", "[Loader]\r\nActive=1\r\n",
               {Same("Loader", "Active", kDefault, 1)}),
        SetKey("into an empty file, blanks around the names trimmed", "", " Loader ", " Active ", " 1 ",
               "[Loader]\r\nActive=1\r\n", {Same("Loader", "Active", kDefault, 1)}),
        SetKey("a file without a line break gets CR LF", "[Loader]", "Loader", "Active", "1",
               "[Loader]\r\nActive=1\r\n", {Same("Loader", "Active", kDefault, 1)}),
        SetKey("a new section after an unterminated last line of an LF file", "[A]\na=1", "Loader", "Active",
               "1", "[A]\na=1\n[Loader]\nActive=1\n",
               {Same("Loader", "Active", kDefault, 1), Same("A", "a", kDefault, 1)}),
        SetKey("a new section in an LF file", "[A]\na=1\n", "Loader", "Active", "1",
               "[A]\na=1\n[Loader]\nActive=1\n",
               {Same("Loader", "Active", kDefault, 1), Same("A", "a", kDefault, 1)}),
        SetKey("a new section in a lone CR file", "[A]\ra=1\r", "Loader", "Active", "1",
               "[A]\ra=1\r[Loader]\rActive=1\r",
               {Same("Loader", "Active", kDefault, 1), Same("A", "a", kDefault, 1)}),
        SetKey("a new section after an unterminated last line of a lone CR file", "[A]\ra=1", "Loader", "Active",
               "1", "[A]\ra=1\r[Loader]\rActive=1\r",
               {Same("Loader", "Active", kDefault, 1), Same("A", "a", kDefault, 1)}),
        SetKey("a value replaced in place, its line end kept", "[A]\na=1\n[Loader]\nActive=0\n[B]\n", "Loader",
               "Active", "5", "[A]\na=1\n[Loader]\nActive=5\n[B]\n", {Same("Loader", "Active", kDefault, 5)}),
        SetKey("a value replaced, other case and blanks kept", "[loader]\r\n  active = 0 \r\n", "LOADER",
               "ACTIVE", "12", "[loader]\r\n  active = 12 \r\n", {Same("Loader", "Active", kDefault, 12)}),
        SetKey("an empty value replaced", "[Loader]\r\nActive=\r\n", "Loader", "Active", "1",
               "[Loader]\r\nActive=1\r\n", {Same("Loader", "Active", kDefault, 1)}),
        SetKey("the same value: the file untouched", "[Loader]\r\nActive=1\r\n", "Loader", "Active", "1",
               "[Loader]\r\nActive=1\r\n", {Same("Loader", "Active", kDefault, 1)}),
        SetKey("a value replaced in a lone CR file", "[Loader]\rActive=0\r[B]\rb=2\r", "Loader", "Active", "1",
               "[Loader]\rActive=1\r[B]\rb=2\r",
               {Same("Loader", "Active", kDefault, 1), Same("B", "b", kDefault, 2)}),
        SetKey("a new key after the section's last line, before its blank lines",
               "[Loader]\r\nA=1\r\n; c\r\n\r\n[B]\r\nb=2\r\n", "Loader", "Active", "2",
               "[Loader]\r\nA=1\r\n; c\r\nActive=2\r\n\r\n[B]\r\nb=2\r\n",
               {Same("Loader", "Active", kDefault, 2), Same("Loader", "A", kDefault, 1),
                Same("B", "b", kDefault, 2)}),
        SetKey("a new key in an empty section of an LF file", "[Loader]\n\n[B]\n", "Loader", "Active", "2",
               "[Loader]\nActive=2\n\n[B]\n", {Same("Loader", "Active", kDefault, 2)}),
        SetKey("a new key in an LF file", "[Loader]\nA=1\n[B]\nb=2\n", "Loader", "Active", "3",
               "[Loader]\nA=1\nActive=3\n[B]\nb=2\n",
               {Same("Loader", "Active", kDefault, 3), Same("B", "b", kDefault, 2)}),
        SetKey("a new key in a lone CR file", "[Loader]\rA=1\r[B]\rb=2\r", "Loader", "Active", "2",
               "[Loader]\rA=1\rActive=2\r[B]\rb=2\r",
               {Same("Loader", "Active", kDefault, 2), Same("Loader", "A", kDefault, 1),
                Same("B", "b", kDefault, 2)}),
        SetKey("a new key after a lone CR line of a CR LF file", "[Loader]\r\nA=1\rB=2\r\n[C]\r\n", "Loader",
               "Active", "3", "[Loader]\r\nA=1\rB=2\r\nActive=3\r\n[C]\r\n",
               {Same("Loader", "Active", kDefault, 3), Same("Loader", "B", kDefault, 2)}),
        // A lone CR written before an LF would join it into one CR LF and
        // take the blank line away: the new line ends with CR LF there.
        SetKey("a new key before an LF blank line of a lone CR file", "[A]\r[Loader]\n\n[B]\rb=1\r", "Loader",
               "Active", "2", "[A]\r[Loader]\nActive=2\r\n\n[B]\rb=1\r",
               {Same("Loader", "Active", kDefault, 2), Same("B", "b", kDefault, 1)}),
        SetKey("a new key after an unterminated last line", "[Loader]\r\nA=1", "Loader", "Active", "2",
               "[Loader]\r\nA=1\r\nActive=2\r\n",
               {Same("Loader", "Active", kDefault, 2), Same("Loader", "A", kDefault, 1)}),
        SetKey("a commented-out key is not replaced", "[Loader]\r\n;Active=1\r\n", "Loader", "Active", "2",
               "[Loader]\r\n;Active=1\r\nActive=2\r\n", {Same("Loader", "Active", kDefault, 2)}),
        SetKey("a section that appears twice: the first gets the key",
               "[Loader]\r\nA=1\r\n[B]\r\n[Loader]\r\nActive=1\r\n", "Loader", "Active", "2",
               "[Loader]\r\nA=1\r\nActive=2\r\n[B]\r\n[Loader]\r\nActive=1\r\n",
               {Same("Loader", "Active", kDefault, 2)}),
        WithDifference(SetKey("a byte-order mark before the section set", bom + "[Loader]\r\nActive=1\r\nOther=5\r\n",
                              "Loader", "Active", "2", bom + "[Loader]\r\nActive=1\r\nOther=5\r\n[Loader]\r\nActive=2\r\n",
                              {Same("Loader", "Active", kDefault, 2),
                               Differing("Loader", "Other", kDefault, 5, kDefault)}),
                       Difference::ByteOrderMarkIsText),

    };
}

// Deleting a key.
std::vector<Case> KeyDeletionCases() {
    // One call removes one entry, the first that matches: with `Active=1` and `Active=2` in the
    // section, the second stays and the lookup then reads 2. A key of the same name in another
    // section is left alone, and a key or file that is not there changes nothing.
    return {
        DeleteKey("a key", "[Loader]\r\nA=1\r\nActive=1\r\nB=2\r\n", "Loader", "Active",
                  "[Loader]\r\nA=1\r\nB=2\r\n",
                  {Same("Loader", "Active", kDefault, kDefault), Same("Loader", "B", kDefault, 2)}),
        DeleteKey("the unterminated last key", "[Loader]\r\nA=1\r\nActive=1", "Loader", "active",
                  "[Loader]\r\nA=1\r\n", {Same("Loader", "Active", kDefault, kDefault)}),
        DeleteKey("the first of two entries", "[Loader]\r\nActive=1\r\nActive=2\r\n", "Loader", "Active",
                  "[Loader]\r\nActive=2\r\n", {Same("Loader", "Active", kDefault, 2)}),
        DeleteKey("a missing key: the file untouched", "[Loader]\r\nA=1\r\n[B]\r\nActive=1\r\n", "Loader",
                  "Active", "[Loader]\r\nA=1\r\n[B]\r\nActive=1\r\n",
                  {Same("Loader", "Active", kDefault, kDefault), Same("B", "Active", kDefault, 1)}),
        DeleteKey("from a missing file: nothing made", kNoFile, "Loader", "Active", kNoFile,
                  {Same("Loader", "Active", kDefault, kDefault)}),
        DeleteKey("a key of a lone CR file", "[Loader]\rA=1\rActive=1\rB=2\r", "Loader", "Active",
                  "[Loader]\rA=1\rB=2\r",
                  {Same("Loader", "Active", kDefault, kDefault), Same("Loader", "A", kDefault, 1),
                   Same("Loader", "B", kDefault, 2)}),
        // Removing the whole line would join the CR before it with the LF
        // after it: the line before takes the removed line's end instead.
        DeleteKey("a key between a lone CR and an LF blank line", "[Loader]\rActive=1\r\n\n[B]\rb=2\r", "Loader",
                  "Active", "[Loader]\r\n\n[B]\rb=2\r",
                  {Same("Loader", "Active", kDefault, kDefault), Same("B", "b", kDefault, 2)}),
    };
}

// Every row, in the order of the groups above.
std::vector<Case> MakeCases() {
    std::vector<Case> rows;
    // The order of the groups fixes each row's index, and the index gives its file name through
    // FileName. A row put in the middle therefore shifts the names of the rows after it.
    for (auto group : {ReadingCases, SectionDeletionCases, KeySettingCases, KeyDeletionCases}) {
        // The result needs a variable of its own: begin and end must come from the same vector,
        // and calling `group()` for each would give iterators into two different ones.
        std::vector<Case> more = group();
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

// The parameter is unsigned so that a byte such as 0xEF is passed to snprintf as 239 and printed
// `\xEF`; a signed char would be widened to a negative int and come out as `\xFFFFFFEF`. The four
// characters and the NUL fit the buffer.
std::string Hex(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

// The profile calls get a bare file name, which they look for in the Windows directory, while the
// file calls need the full path. RunCase relies on both naming the same file: with `C:\WINDOWS`,
// `pcase007.ini` becomes `C:\WINDOWS\pcase007.ini`.
std::string DosPath(const std::string& fileName) {
    char windows[platform::kPathCapacity];
    int n = platform::GetWindowsDirectory(windows, sizeof windows);
    // When the directory cannot be had (zero or less), the path stays empty and the bare file name
    // is returned.
    std::string path(windows, n > 0 ? static_cast<size_t>(n) : 0);
    // A directory that is a drive's root, such as `C:\`, already ends in a backslash and must not
    // get a second one.
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + fileName;
}

// The file's bytes, or none when it cannot be opened.
std::optional<std::string> ReadBack(const std::string& path) {
    // Absence is recognised by the open failing, so a file that exists but cannot be opened looks
    // the same as none.
    platform::FileHandle h = platform::FileOpenRead(path.c_str());
    if (h < 0) return std::nullopt;
    std::string bytes;
    // The rows of 70 KB are larger than this chunk, so the loop has to append several reads before
    // the bytes can be compared.
    char chunk[65536];
    int32_t n;
    while ((n = platform::FileRead(h, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    platform::FileClose(h);
    return bytes;
}

bool Place(const std::string& path, const std::optional<std::string>& bytes) {
    // The result is not looked at, since there is often nothing to remove. For a row without a
    // file the next line checks the outcome instead: a leftover that can still be opened makes
    // Place fail, so that the row does not run on old contents.
    platform::RemoveFile(path.c_str());
    if (!bytes) return !ReadBack(path);
    platform::FileHandle h = platform::FileCreateNew(path.c_str());
    if (h < 0) return false;
    // The outcome is kept instead of returned at once, because the handle still has to be closed
    // after a short write. For an empty file the count to match is 0.
    bool written = platform::FileWrite(h, bytes->data(), static_cast<uint32_t>(bytes->size())) ==
                   static_cast<int32_t>(bytes->size());
    // The close stands on the left of `&&` so that it happens whatever `written` says; the other
    // way round, a failed write would leave the handle open.
    return platform::FileClose(h) == 0 && written;
}

// The quotes keep an empty file, shown as a pair of quotes with nothing between them, apart from
// no file at all in a failure message.
std::string Shown(const std::optional<std::string>& bytes) {
    return bytes ? "\"" + Visible(*bytes) + "\"" : "(no file)";
}

const char* CallName(Call call) {
    switch (call) {
    case Call::SetKey: return "setting a key";
    case Call::DeleteKey: return "deleting a key";
    case Call::DeleteSection: return "deleting a section";
    }
    // Reached only by a value outside the enumerators. With no `default` in the switch, compilers
    // that check enum switches can warn when a new Call is added without a name.
    return "?";
}

}  // namespace

// These texts end up in Report::differences, behind the row's name. RunAll asks only for rows
// whose difference is not None; a new enumerator needs its line here or the summary shows "?".
const char* DifferenceName(Difference difference) {
    switch (difference) {
    case Difference::None: return "none";
    case Difference::EmptyValueReadsZero: return "a present but empty value reads 0";
    case Difference::EverySectionDeleted: return "a deletion removes every section of the name";
    case Difference::ByteOrderMarkIsText: return "a UTF-8 byte-order mark is part of the first line";
    case Difference::DecimalDigitsOnly: return "only decimal digits are read";
    }
    return "?";
}

const std::vector<Case>& Cases() {
    // Built on the first call and kept until the program ends, so the references handed out stay
    // valid and a row has the same index in each call.
    static const std::vector<Case> rows = MakeCases();
    return rows;
}

// A backslash is doubled so that the two characters `\r` written in a file show as `\\r` and
// cannot be mistaken for a real CR, shown as `\r`. Blanks stay as they are; NUL and bytes from
// 0x7F up appear in hexadecimal.
std::string Visible(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (u < 0x20 || u >= 0x7F)
            out += Hex(u);
        else
            out += c;
    }
    // 70 KB rows are shown by their ends.
    if (out.size() > 400) out = out.substr(0, 180) + " ... " + out.substr(out.size() - 180);
    // The limit counts characters after escaping: 200 CR bytes make 400 and are shown whole, 201
    // are cut. A cut text has 180 + 5 + 180 = 365 characters, so two files that differ only in the
    // middle can look alike in a message although the comparison, made on the real bytes, told
    // them apart.
    return out;
}

std::string FileName(size_t index) {
    char name[16];
    // Five letters and three digits keep the name within the 8.3 form, and the modulo keeps it at
    // three digits: index 7 gives `pcase007.ini`, index 1000 shares `pcase000.ini` with index 0.
    // That works while rows run one after another, since Place clears the file first.
    std::snprintf(name, sizeof name, "pcase%03u.ini", static_cast<unsigned>(index % 1000));
    return name;
}

// Checks the table, not the back end: an empty string means the row is consistent, otherwise the
// first problem found is returned. RunCase asks this first, so a badly written row is reported as
// such and does not pass by testing nothing.
std::string CheckRow(const Case& row) {
    bool differs = false;
    // One lookup that differs is enough for the whole row. In the row that sets a key behind a
    // byte-order mark, `Active` agrees (2 and 2) but `Other` does not (5 and 99), so the row has
    // to name its difference.
    for (const Lookup& l : row.lookups) differs = differs || l.windows != l.posix;
    if (row.lookups.empty()) return "the row looks nothing up";
    if (row.difference == Difference::None && differs)
        return "expects different results on the two back ends without naming a difference";
    if (row.difference != Difference::None && !differs)
        return "names a difference that none of its lookups shows";
    if (!row.write && row.after != row.before) return "a row that only reads must expect the file unchanged";
    return std::string();
}

// Places the file, makes the write if there is one, compares the bytes, then does the lookups.
// Failures are gathered and the run goes on, so one wrong step still shows what the later ones
// give. Only a bad row or a file that cannot be placed ends it early, as nothing after that would
// mean anything. `observer` may be null.
std::vector<std::string> RunCase(const Case& row, size_t index, Backend backend, Observer* observer) {
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) { failures.push_back(row.name + ": " + what); };
    std::string problem = CheckRow(row);
    if (!problem.empty()) {
        fail("bad row: " + problem);
        return failures;
    }
    const std::string fileName = FileName(index);
    const std::string path = DosPath(fileName);
    if (!Place(path, row.before)) {
        fail("the file could not be written as " + path);
        return failures;
    }
    if (row.write) {
        // The observer sees the file as placed, and after the call as the write left it, before
        // this function reads it back. It is told even when the write reported failure.
        if (observer)
            for (const std::string& f : observer->BeforeWrite(row, fileName)) fail(f);
        const Write& w = *row.write;
        // The null pointer is what asks for the whole section to go. An empty key is a different
        // request, so `w.key.c_str()` cannot stand in for it. The pointers refer to strings inside
        // `row`, which outlives the call.
        const char* key = w.call == Call::DeleteSection ? nullptr : w.key.c_str();
        // A section is deleted by a missing key whatever the value.
        const char* value = nullptr;
        // For DeleteKey the value stays null, which is what makes the call a deletion. SetKey
        // passes its value even when empty, so that it is not taken for one. A section deletion
        // passes a value only if the row gives one, as the row with "x" does to show that it is
        // ignored.
        if (w.call == Call::SetKey || (w.call == Call::DeleteSection && !w.value.empty())) value = w.value.c_str();
        platform::BOOL done = platform::WritePrivateProfileString(w.section.c_str(), key, value, fileName.c_str());
        // Holds for the rows that delete something that is not there too: a missing key, section
        // or file must still be reported as success.
        if (!done) fail(std::string(CallName(w.call)) + " reported failure");
        if (observer)
            for (const std::string& f : observer->AfterWrite(row, fileName)) fail(f);
    }
    // The bytes: kept on POSIX; a row that only reads leaves the file as it
    // was on both back ends.
    if (backend == Backend::Posix || !row.write) {
        std::optional<std::string> now = ReadBack(path);
        // Both sides are optionals, so no file and an empty file count as different: deleting from
        // a missing file must not leave an empty one behind.
        if (now != row.after) fail("the file is " + Shown(now) + ", expected " + Shown(row.after));
    }
    // The lookups come after the write and use the bare file name, as the write did, so they show
    // what a program would read back through the same interface.
    for (const Lookup& l : row.lookups) {
        UINT expected = backend == Backend::Posix ? l.posix : l.windows;
        UINT got = platform::GetPrivateProfileInt(l.section.c_str(), l.key.c_str(), l.defaultValue,
                                                  fileName.c_str());
        if (got != expected)
            fail("[" + l.section + "] " + l.key + " reads " + std::to_string(got) + ", expected " +
                 std::to_string(expected) + " (default " + std::to_string(l.defaultValue) + ")");
    }
    platform::RemoveFile(path.c_str());
    return failures;
}

// A failed row does not stop the run. `failedRows` counts rows and `failures` holds messages: a
// row with one wrong file and two wrong lookups adds 1 to the first and 3 to the second.
Report RunAll(Backend backend, Observer* observer) {
    Report report;
    const std::vector<Case>& rows = Cases();
    for (size_t i = 0; i < rows.size(); ++i) {
        ++report.rows;
        // This sorts rows by what they expect, not by how they fare, so `agreeing` and the number
        // of differences add up to `rows` whether or not anything fails.
        if (rows[i].difference == Difference::None)
            ++report.agreeing;
        else
            report.differences.push_back(rows[i].name + ": " + DifferenceName(rows[i].difference));
        std::vector<std::string> failures = RunCase(rows[i], i, backend, observer);
        if (!failures.empty()) ++report.failedRows;
        for (std::string& f : failures) report.failures.push_back(std::move(f));
    }
    return report;
}

std::string Summary(const Report& report, Backend backend) {
    std::string out = std::string("profile cases on the ") + (backend == Backend::Posix ? "POSIX" : "Win32") +
                      " back end: " + std::to_string(report.rows) + " rows, " +
                      std::to_string(report.agreeing) + " expected alike on both back ends, " +
                      std::to_string(report.differences.size()) + " deliberate differences:\n";
    for (const std::string& d : report.differences) out += "  " + d + "\n";
    // Each row is counted as failed at most once, so the subtraction cannot go below zero. The
    // failure messages are not part of this text; a caller that wants them takes them from
    // `report.failures`.
    out += std::to_string(report.rows - report.failedRows) + " passed, " + std::to_string(report.failedRows) +
           " failed\n";
    return out;
}

}  // namespace profile_cases
