// Text conversions of the POSIX layer, whose ANSI code page is UTF-8:
// resource texts arrive in Windows-1252 and are shown as UTF-8; the line
// editor works on code points.
#pragma once

#include <string>

namespace platform {
namespace posix {

// Windows-1252 bytes as UTF-8 (the five bytes 1252 leaves undefined map to
// the control characters of the same number, as Windows maps them).
std::string Cp1252ToUtf8(const std::string& text);

// UTF-8 as code points; a byte that starts no valid sequence becomes
// U+FFFD.
std::u32string Utf8ToCodePoints(const std::string& text);

// Code points as UTF-8 (surrogates and values above U+10FFFF as U+FFFD).
std::string CodePointsToUtf8(const std::u32string& text);

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that
// starts none.
size_t Utf8SequenceLength(unsigned char lead);

// Bytes of one code point in UTF-8.
size_t Utf8Length(char32_t codePoint);

// The longest prefix of text that has at most maxBytes bytes and does not
// end inside a UTF-8 sequence.
size_t Utf8PrefixLength(const std::string& text, size_t maxBytes);

}  // namespace posix
}  // namespace platform
