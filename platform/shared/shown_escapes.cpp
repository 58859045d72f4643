/*
 * Turns a text into a printable form in one pass: each step takes one byte or one whole UTF-8
 * sequence, builds its shown form in a small piece, and appends that piece only if it fits
 * entirely. The UTF-8 decoder decides how many bytes a step consumes, and the code point it yields
 * decides between copying and escaping.
 */
#include "platform/shared/shown_escapes.h"

namespace platform {
namespace {

// The length of the valid UTF-8 sequence at p (1 to 4) and its code point,
// or 0 when the bytes there start none (an overlong form, a surrogate, a
// value above U+10FFFF, a sequence cut short).
int Utf8SequenceAt(const unsigned char* p, unsigned long* codePoint) {
    unsigned char lead = p[0];
    int length;
    unsigned long value;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    // C0 and C1 are left out because they could only start overlong two-byte forms; leads above F4
    // would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // Returning at the first byte that is no continuation keeps the loop from reading past the
        // end of the text.
        if ((p[i] & 0xC0) != 0x80) return 0;  // also the terminating zero
        value = (value << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, below 0x800, and F4
    // 90 80 80 to 0x110000.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// Characters that reorder the text around them: the embeddings and
// overrides, the isolates and the marks.
bool ChangesDirection(unsigned long c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

// One shown unit into piece (at most 16 bytes); its length.
int HexBytes(const unsigned char* bytes, int count, char* piece) {
    // Each byte takes four characters, so a four-byte sequence fills the 16 of piece exactly; no
    // terminating zero is added.
    static const char kDigits[] = "0123456789ABCDEF";
    int n = 0;
    for (int i = 0; i < count; ++i) {
        piece[n++] = '\\';
        piece[n++] = 'x';
        piece[n++] = kDigits[bytes[i] >> 4];
        piece[n++] = kDigits[bytes[i] & 0x0F];
    }
    return n;
}

int ControlEscape(unsigned char c, char* piece) {
    char letter = 0;
    switch (c) {
        case 0x1B: letter = 'e'; break;
        case '\n': letter = 'n'; break;
        case '\r': letter = 'r'; break;
        case '\t': letter = 't'; break;
        case '\a': letter = 'a'; break;
        default: return HexBytes(&c, 1, piece);
    }
    piece[0] = '\\';
    piece[1] = letter;
    return 2;
}

}  // namespace

int EscapeForShowing(const char* text, const ShownEscapeRules& rules, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    int written = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*p != 0) {
        char piece[16];
        int pieceLength = 0;
        int consumed = 1;
        unsigned char c = *p;
        if (c < 0x20 || c == 0x7F) {
            pieceLength = ControlEscape(c, piece);
        } else if (c == '\\' && rules.escapeBackslash) {
            piece[0] = '\\';
            piece[1] = '\\';
            pieceLength = 2;
        } else if (c < 0x80 || !rules.utf8) {
            piece[0] = static_cast<char>(c);
            pieceLength = 1;
        } else {
            unsigned long codePoint = 0;
            int length = Utf8SequenceAt(p, &codePoint);
            if (length == 0) {
                // Only the one byte is consumed, so decoding resumes at the next, which may start
                // a valid sequence.
                pieceLength = HexBytes(p, 1, piece);
            } else {
                consumed = length;
                // U+009B, stored as C2 9B, is shown as \xC2\x9B: the bytes of the text, not the
                // code point.
                if ((codePoint >= 0x80 && codePoint < 0xA0) || ChangesDirection(codePoint)) {
                    pieceLength = HexBytes(p, length, piece);
                } else {
                    for (int i = 0; i < length; ++i) piece[i] = static_cast<char>(p[i]);
                    pieceLength = length;
                }
            }
        }
        // One byte stays reserved for the terminating zero. The first piece that does not fit ends
        // the text, even if a later, shorter one would.
        if (written + pieceLength > capacity - 1) break;
        for (int i = 0; i < pieceLength; ++i) buffer[written++] = piece[i];
        p += consumed;
    }
    buffer[written] = '\0';
    return written;
}

}  // namespace platform
