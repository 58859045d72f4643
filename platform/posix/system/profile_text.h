// The text of a private profile file: looking up a key and editing the text
// the way Windows edits it, touching only the lines the edit concerns.
//
// A line ends at CR LF, at LF or at a lone CR. The text is bytes, never
// decoded (a UTF-8 byte-order mark is part of the first line). Names
// (section and key) are compared without regard to ASCII case, with blanks
// (spaces and tabs) trimmed around them; values are trimmed the same way. A
// line whose first non-blank is ';' is a comment; "[name]" (up to the last
// ']') starts a section, which runs to the next section header;
// "key=value" is an entry; any other line is neither and is kept as it is.
#pragma once

#include <string>

namespace platform {
namespace posix {
namespace profile {

// Blanks (spaces and tabs) removed at both ends.
std::string TrimBlanks(const std::string& s);

// The value of key in the first section of that name: true and the trimmed
// value (surrounding quotes kept) when the entry is there.
bool FindValue(const std::string& text, const std::string& section, const std::string& key,
               std::string* value);

// An integer as the profile service reads it: one pair of matching quotes
// around the value dropped, an optional sign, then the leading decimal
// digits, modulo 2^32; nothing readable (an empty value too) is 0.
unsigned int ReadInteger(const std::string& value);

// The edits. Each returns true when it changed the text; every line it does
// not concern stays byte for byte. A new line ends as the file's first line
// does (CR LF in a file that has no line end yet).

// Removes every section of that name (Windows removes the first only): its
// header and every line up to the next section header.
bool DeleteSection(std::string* text, const std::string& section);

// Removes the first entry of key in the sections of that name.
bool DeleteKey(std::string* text, const std::string& section, const std::string& key);

// Sets key in the first section of that name: the first entry's value is
// replaced in place; otherwise a new entry follows the section's last
// non-blank line; a missing section is appended at the end of the text.
bool SetKey(std::string* text, const std::string& section, const std::string& key,
            const std::string& value);

}  // namespace profile
}  // namespace posix
}  // namespace platform
