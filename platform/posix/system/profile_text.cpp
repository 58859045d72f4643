// Lookup and edits on the text of a private profile file.
#include "platform/posix/system/profile_text.h"

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace posix {
namespace profile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

enum class Kind { Blank, Comment, Header, Entry, Other };

struct Line {
    size_t begin;       // first byte of the line
    size_t end;         // end of its content, before its line end
    size_t next;        // first byte after its line end
    Kind kind;
    std::string name;   // Header: the section; Entry: the key (trimmed)
    size_t valueBegin;  // Entry: the trimmed value
    size_t valueEnd;
};

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

Line Classify(const std::string& text, size_t begin, size_t end, size_t next) {
    Line line{begin, end, next, Kind::Other, std::string(), 0, 0};
    size_t first = begin;
    while (first < end && IsBlank(text[first])) ++first;
    if (first == end) {
        line.kind = Kind::Blank;
        return line;
    }
    if (text[first] == ';') {
        line.kind = Kind::Comment;
        return line;
    }
    if (text[first] == '[') {
        size_t close = end;
        while (close > first && text[close - 1] != ']') --close;
        if (close > first + 1) {  // a ']' after the '['
            line.kind = Kind::Header;
            line.name = TrimBlanks(text.substr(first + 1, close - 1 - (first + 1)));
        }
        return line;  // "[name" without ']' is neither header nor entry
    }
    size_t equals = first;
    while (equals < end && text[equals] != '=') ++equals;
    if (equals == end) return line;
    line.kind = Kind::Entry;
    line.name = TrimBlanks(text.substr(first, equals - first));
    size_t vb = equals + 1;
    size_t ve = end;
    while (vb < ve && IsBlank(text[vb])) ++vb;
    while (ve > vb && IsBlank(text[ve - 1])) --ve;
    line.valueBegin = vb;
    line.valueEnd = ve;
    return line;
}

// Every line of the text; a last line without a line end counts. A line
// ends at CR LF, at LF or at a lone CR: Windows reads all three alike, and
// a file edited on another system may use any of them, or mix them.
//
// The text is never decoded: names are bytes, compared with only ASCII case
// folded, so no encoding mark is looked for, and a UTF-8 byte-order mark at
// the start is part of the first line: a section header right behind one
// is not recognised (Windows skips the mark). Kept so on purpose: every
// byte of the file means what it says, and a setup program that reads or
// edits the file by the same plain rules sees what we see. A file that
// carries a mark keeps a comment or blank line first.
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t brk = text.find_first_of("\r\n", begin);
        size_t end = brk == std::string::npos ? text.size() : brk;
        size_t next = brk == std::string::npos ? text.size() : brk + 1;
        if (brk != std::string::npos && text[brk] == '\r' && next < text.size() && text[next] == '\n') ++next;
        lines.push_back(Classify(text, begin, end, next));
        begin = next;
    }
    return lines;
}

// Index of the header of the first section named section at or after
// `from`, or lines.size().
size_t FindSection(const std::vector<Line>& lines, const std::string& section, size_t from) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].kind == Kind::Header && SameName(lines[i].name, section)) return i;
    return lines.size();
}

// One past the last line of the section whose header is at index header.
size_t SectionEnd(const std::vector<Line>& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::Header) ++i;
    return i;
}

// Index of the first entry of key in the section at header, or lines.size().
size_t FindEntry(const std::vector<Line>& lines, size_t header, const std::string& key) {
    size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == Kind::Entry && SameName(lines[i].name, key)) return i;
    return lines.size();
}

// The line end of a line added to the text: the one the file already uses,
// that of its first line (CR LF, LF or a lone CR), so that an edit does not
// leave it with mixed line ends; CR LF for a text that has none yet.
std::string LineEndOf(const std::string& text) {
    size_t brk = text.find_first_of("\r\n");
    if (brk == std::string::npos) return "\r\n";
    if (text[brk] == '\n') return "\n";
    return brk + 1 < text.size() && text[brk + 1] == '\n' ? "\r\n" : "\r";
}

// What completes the text's last line before anything is added after it:
// nothing when it ends with a line end, else the file's line end.
std::string LastLineEnd(const std::string& text, const std::string& lineEnd) {
    if (text.empty() || text.back() == '\n' || text.back() == '\r') return std::string();
    return lineEnd;
}

// The end of a line inserted at `at`: the file's line end, but CR LF where
// a lone CR would stand before an LF of the text, since the two would read
// as one CR LF and take the line that the LF ends away.
std::string LineEndBefore(const std::string& text, size_t at, const std::string& lineEnd) {
    if (lineEnd == "\r" && at < text.size() && text[at] == '\n') return "\r\n";
    return lineEnd;
}

}  // namespace

std::string TrimBlanks(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool FindValue(const std::string& text, const std::string& section, const std::string& key,
               std::string* value) {
    std::vector<Line> lines = SplitLines(text);
    size_t header = FindSection(lines, TrimBlanks(section), 0);
    if (header == lines.size()) return false;  // only the first section of a name is read
    size_t entry = FindEntry(lines, header, TrimBlanks(key));
    if (entry == lines.size()) return false;
    *value = text.substr(lines[entry].valueBegin, lines[entry].valueEnd - lines[entry].valueBegin);
    return true;
}

// Only decimal digits are read: "0x10" is 0, where Windows reads a 0x
// prefix as hexadecimal. Kept so on purpose: the values the loader and its
// setup programs exchange are decimal, and the plain rule (sign, then
// leading digits) is the one a setup program's own reader follows too.
//
// A value with no digits reads 0, an empty one included: a key that is
// present names its value, and an empty value is no number, as "abc" is
// none. (Windows gives the caller's default for an empty value.) For the
// loader's flag the two agree, its default being 0.
unsigned int ReadInteger(const std::string& value) {
    size_t b = 0;
    size_t e = value.size();
    if (e - b >= 2 && (value[b] == '"' || value[b] == '\'') && value[e - 1] == value[b]) {
        ++b;
        --e;
    }
    bool negative = false;
    if (b < e && (value[b] == '-' || value[b] == '+')) negative = value[b++] == '-';
    uint32_t total = 0;  // wraps as the Windows conversion does
    for (; b < e && value[b] >= '0' && value[b] <= '9'; ++b)
        total = total * 10u + static_cast<uint32_t>(value[b] - '0');
    return negative ? 0u - total : total;
}

// Every section of the name goes, where Windows removes only the first:
// a second copy of the loader's section, left behind, would still say that
// the setup program is running.
bool DeleteSection(std::string* text, const std::string& section) {
    std::vector<Line> lines = SplitLines(*text);
    std::string name = TrimBlanks(section);
    std::string kept;
    size_t copied = 0;  // bytes of *text before this are in kept (or dropped)
    bool changed = false;
    for (size_t header = FindSection(lines, name, 0); header < lines.size();
         header = FindSection(lines, name, header + 1)) {
        size_t end = SectionEnd(lines, header);
        size_t from = lines[header].begin;
        size_t to = end < lines.size() ? lines[end].begin : text->size();
        kept.append(*text, copied, from - copied);
        copied = to;
        changed = true;
    }
    if (!changed) return false;
    kept.append(*text, copied, std::string::npos);
    text->swap(kept);
    return true;
}

bool DeleteKey(std::string* text, const std::string& section, const std::string& key) {
    std::vector<Line> lines = SplitLines(*text);
    std::string sectionName = TrimBlanks(section);
    std::string keyName = TrimBlanks(key);
    for (size_t header = FindSection(lines, sectionName, 0); header < lines.size();
         header = FindSection(lines, sectionName, header + 1)) {
        size_t entry = FindEntry(lines, header, keyName);
        if (entry == lines.size()) continue;
        size_t from = lines[entry].begin;
        size_t to = lines[entry].next;
        // Removing the whole line would join a lone CR before it with an LF
        // after it into one CR LF and take the line that LF ends away: the
        // line before takes the removed line's end instead.
        if (from > 0 && (*text)[from - 1] == '\r' && to < text->size() && (*text)[to] == '\n') {
            --from;
            to = lines[entry].end;
        }
        text->erase(from, to - from);
        return true;
    }
    return false;
}

bool SetKey(std::string* text, const std::string& section, const std::string& key,
            const std::string& value) {
    std::vector<Line> lines = SplitLines(*text);
    std::string sectionName = TrimBlanks(section);
    std::string keyName = TrimBlanks(key);
    std::string newValue = TrimBlanks(value);
    const std::string lineEnd = LineEndOf(*text);
    size_t header = FindSection(lines, sectionName, 0);
    if (header == lines.size()) {
        std::string added = LastLineEnd(*text, lineEnd);
        added += "[" + sectionName + "]" + lineEnd + keyName + "=" + newValue + lineEnd;
        text->append(added);
        return true;
    }
    size_t entry = FindEntry(lines, header, keyName);
    if (entry < lines.size()) {
        const Line& line = lines[entry];
        size_t length = line.valueEnd - line.valueBegin;
        if (text->compare(line.valueBegin, length, newValue) == 0) return false;
        text->replace(line.valueBegin, length, newValue);
        return true;
    }
    // After the section's last non-blank line, so that blank lines before
    // the next section stay where they are.
    size_t last = header;
    size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind != Kind::Blank) last = i;
    size_t at = lines[last].next;
    std::string added;
    if (at == text->size()) added = LastLineEnd(*text, lineEnd);
    added += keyName + "=" + newValue + LineEndBefore(*text, at, lineEnd);
    text->insert(at, added);
    return true;
}

}  // namespace profile
}  // namespace posix
}  // namespace platform
