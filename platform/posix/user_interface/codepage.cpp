// Windows-1252 and UTF-8.
#include "platform/posix/user_interface/codepage.h"

namespace platform {
namespace posix {
namespace {

// 0x80 to 0x9F of Windows-1252; the rest of the upper half is Latin-1.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const char32_t kReplacement = 0xFFFD;

// Picks the sequence length from the code point's size, then emits six bits per continuation byte,
// highest bits first. Utf8Length repeats these thresholds, so the two must change together.
void AppendUtf8(std::string* out, char32_t cp) {
    // Replaced before the length is chosen, so an invalid value comes out as the three bytes EF BF
    // BD.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// C0 and C1 could only start overlong forms and F5 upward only values past U+10FFFF, so they give
// 0 just as continuation bytes do.
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        char32_t cp = b;
        // Other bytes are already their own code point: 0xE9 becomes C3 A9, while 0x80 goes
        // through the table to U+20AC and becomes E2 82 AC.
        if (b >= 0x80 && b <= 0x9F) cp = kCp1252High[b - 0x80];
        AppendUtf8(&out, cp);
    }
    return out;
}

std::u32string Utf8ToCodePoints(const std::string& text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = Utf8SequenceLength(lead);
        // The bounds test comes first because the loop below reads text[i + k] unchecked.
        bool valid = length > 0 && i + length <= text.size();
        char32_t cp = 0;
        if (valid) {
            // The mask drops the lead byte's length bits. For E2 82 AC it keeps 0x2; the loop then
            // makes 0x82 and finally 0x20AC.
            cp = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
            for (size_t k = 1; k < length && valid; ++k) {
                unsigned char b = static_cast<unsigned char>(text[i + k]);
                if ((b & 0xC0) != 0x80) valid = false;
                cp = (cp << 6) | (b & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not valid.
            if (valid && ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) ||
                          (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
                valid = false;
        }
        if (!valid) {
            out.push_back(kReplacement);
            // Only one byte is skipped, so the next is tried as a lead itself: E2 82 41 gives two
            // U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

std::string CodePointsToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) AppendUtf8(&out, cp);
    return out;
}

size_t Utf8Length(char32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000 || cp > 0x10FFFF) return 3;  // U+FFFD for the invalid ones
    return 4;
}

// text[end] is the first byte left out; a continuation byte there means the cut splits a sequence.
// With 61 E2 82 AC and maxBytes 3, end steps back from 3 to 1. The result is 0 when even the first
// sequence does not fit.
size_t Utf8PrefixLength(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // Step back over the continuation bytes of a cut sequence (at most
    // three; more are no sequence, and the cut stays where it is).
    size_t end = maxBytes;
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++k)
        --end;
    if (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) return maxBytes;
    return end;
}

}  // namespace posix
}  // namespace platform
