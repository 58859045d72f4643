// One table of private profile cases, run through the boundary's
// GetPrivateProfileInt and WritePrivateProfileString on either back end:
// by the POSIX tests on our own profile code, and by a Win32 program under
// Wine on the real profile functions. Every row is expected to come out the
// same on both, except where it names one of the POSIX back end's
// deliberate differences; then its lookups say what each back end gives.
//
// Each row: the bytes of a file written fresh into the Windows directory
// (or no file), at most one write, then lookups by the bare file name. The
// file's bytes after a write are compared on the POSIX back end only, which
// keeps every byte it does not change (Windows rewrites the whole file in
// its own layout: CR LF everywhere, blank lines dropped).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace profile_cases {

enum class Backend { Posix, Windows };

// The POSIX back end's deliberate differences from the Windows functions.
// The reasons stand beside the rules in platform/posix/system/profile_text.cpp.
enum class Difference {
    None,
    EmptyValueReadsZero,  // "Key=" reads 0; Windows gives the default
    EverySectionDeleted,  // deleting a section removes every section of the name; Windows only the first
    ByteOrderMarkIsText,  // a UTF-8 byte-order mark is part of the first line, not skipped
    DecimalDigitsOnly,    // "0x10" reads 0; Windows reads 16
};
const char* DifferenceName(Difference difference);

enum class Call { SetKey, DeleteKey, DeleteSection };

struct Write {
    Call call;
    std::string section;
    std::string key;    // SetKey, DeleteKey
    std::string value;  // SetKey
};

struct Lookup {
    std::string section;
    std::string key;
    int defaultValue;
    platform::UINT windows;  // what the Windows functions give
    platform::UINT posix;    // what ours give: the same unless the row names a difference
};

struct Case {
    std::string name;
    std::optional<std::string> before;  // the file's bytes; none: no file
    std::optional<Write> write;         // none: the row only reads
    // The file's bytes on the POSIX back end afterwards (none: no file).
    // A row that only reads expects the file unchanged on both back ends.
    std::optional<std::string> after;
    std::vector<Lookup> lookups;  // made after the write
    Difference difference = Difference::None;
};

const std::vector<Case>& Cases();

// The bytes shown with their line ends and control bytes escaped, so that
// a message says which line differs.
std::string Visible(const std::string& bytes);

// Seen by a back end's own test at the moments of a row that only it can
// check (the POSIX test: whether the file was rewritten, what was left
// beside it). Each returns what it found wrong, or nothing.
class Observer {
public:
    virtual ~Observer() = default;
    virtual std::vector<std::string> BeforeWrite(const Case& row, const std::string& fileName) = 0;
    virtual std::vector<std::string> AfterWrite(const Case& row, const std::string& fileName) = 0;
};

// The file name of row index in the Windows directory: every row has its
// own, so that no back end can answer from what it kept of another row.
std::string FileName(size_t index);

// Runs one row in the Windows directory; what went wrong, each message
// naming the row.
std::vector<std::string> RunCase(const Case& row, size_t index, Backend backend,
                                 Observer* observer = nullptr);

// Whether the row is consistent: a row that names no difference expects the
// same on both back ends, one that names a difference shows it in a lookup.
// The problem, or an empty string.
std::string CheckRow(const Case& row);

struct Report {
    size_t rows = 0;
    size_t agreeing = 0;                   // rows that expect the same on both back ends
    std::vector<std::string> differences;  // "row: difference" for the others
    size_t failedRows = 0;
    std::vector<std::string> failures;  // each names its row
};

Report RunAll(Backend backend, Observer* observer = nullptr);

// The closing lines of a run: rows, agreements and the differences listed.
std::string Summary(const Report& report, Backend backend);

}  // namespace profile_cases
