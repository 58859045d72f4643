// libFuzzer target: arbitrary bytes as the shared "orvane.ini", read with
// GetPrivateProfileInt and edited with WritePrivateProfileString's section
// deletion, as the loader does at its start and its end.
//
// Input: one byte n, then n bytes of the section name (n mod 16); one byte
// m, then m bytes of the key (m mod 16); the rest is the file. Names stop
// at a zero byte, as C strings do.
//
// Checked besides the sanitizers' findings:
// - a lookup's default is returned only when the key is missing: two
//   lookups with different defaults agree, or each gave its own default;
// - the deletion removes whole lines only, and exactly the deleted
//   sections: every removed run of lines starts with a header of that name
//   and ends before the next header line or at the end of the file; every
//   byte outside the removed runs stays, in its order; no header of that
//   name is left;
// - a name with a line break is refused and changes nothing;
// - afterwards the key is missing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using namespace platform;

const char kFile[] = "orvane.ini";

std::string& Directory() {
    static std::string dir;
    return dir;
}

std::string IniPath() { return Directory() + "/" + kFile; }

void RemoveDirectoryTree() {
    const std::string& dir = Directory();
    unlink(IniPath().c_str());
    unlink((dir + "/.orvane.ini.lock").c_str());
    rmdir(dir.c_str());
}

void Prepare() {
    if (!Directory().empty()) return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/profile-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) std::abort();
    Directory() = pattern;
    // The Windows directory on drive C:, the file in it by its bare name.
    setenv("LOADER_DRIVES", ("C=" + pattern).c_str(), 1);
    setenv("LOADER_WINDIR", pattern.c_str(), 1);
    std::atexit(RemoveDirectoryTree);
}

void WriteAll(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

std::string ReadAll(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) std::abort();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// A length-prefixed name of up to 15 bytes, cut at a zero byte.
std::string TakeName(const uint8_t*& data, size_t& size) {
    if (size == 0) return std::string();
    size_t length = data[0] % 16;
    ++data;
    --size;
    if (length > size) length = size;
    std::string name(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
    return name.substr(0, name.find('\0'));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// The lines of a text, each with its line end (a last one may have none):
// CR LF, LF or a lone CR.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t brk = text.find_first_of("\r\n", begin);
        size_t next = brk == std::string::npos ? text.size() : brk + 1;
        if (brk != std::string::npos && text[brk] == '\r' && next < text.size() && text[next] == '\n') ++next;
        lines.push_back(text.substr(begin, next - begin));
        begin = next;
    }
    return lines;
}

// A section header: the first non-blank is '[' and a ']' follows; its
// name lies between the '[' and the last ']' of the line, blanks trimmed.
// The line's content ends before its line end.
bool IsHeader(const std::string& line, std::string* name) {
    std::string content = line.substr(0, line.find_first_of("\r\n"));
    size_t first = 0;
    while (first < content.size() && IsBlank(content[first])) ++first;
    if (first == content.size() || content[first] != '[') return false;
    size_t close = content.rfind(']');
    if (close == std::string::npos || close <= first) return false;
    if (name != nullptr) *name = Trim(content.substr(first + 1, close - first - 1));
    return true;
}

bool IsHeaderOf(const std::string& line, const std::string& section) {
    std::string name;
    return IsHeader(line, &name) && SameIgnoringAsciiCase(name, Trim(section));
}

// The deletion's result must be the original with exactly the sections of
// that name removed, line by line. Walks both line lists together.
void CheckDeletion(const std::string& before, const std::string& after, const std::string& section) {
    std::vector<std::string> old = Lines(before);
    size_t kept = 0;  // bytes of `after` matched so far
    size_t i = 0;
    while (i < old.size()) {
        if (IsHeaderOf(old[i], section)) {
            // The section runs to the next header line; none of it stays.
            ++i;
            while (i < old.size() && !IsHeader(old[i], nullptr)) ++i;
            continue;
        }
        // Every other line stays, byte for byte and in its place.
        if (after.compare(kept, old[i].size(), old[i]) != 0) std::abort();
        kept += old[i].size();
        ++i;
    }
    if (kept != after.size()) std::abort();  // nothing added
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Prepare();
    std::string section = TakeName(data, size);
    std::string key = TakeName(data, size);
    std::string text(reinterpret_cast<const char*>(data), size);
    WriteAll(IniPath(), text);

    UINT first = GetPrivateProfileInt(section.c_str(), key.c_str(), 12345, kFile);
    UINT second = GetPrivateProfileInt(section.c_str(), key.c_str(), -7, kFile);
    bool found = !(first == 12345u && second == static_cast<UINT>(-7));
    if (found && first != second) std::abort();  // the value cannot depend on the default

    BOOL deleted = WritePrivateProfileString(section.c_str(), nullptr, nullptr, kFile);
    std::string after = ReadAll(IniPath());
    if (HasLineBreak(section)) {
        if (deleted || after != text) std::abort();  // refused, nothing changed
        return 0;
    }
    if (!deleted) std::abort();
    CheckDeletion(text, after, section);
    if (GetPrivateProfileInt(section.c_str(), key.c_str(), 12345, kFile) != 12345u) std::abort();
    return 0;
}
