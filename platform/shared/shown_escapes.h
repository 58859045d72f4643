// Names and paths in the loader's own messages, in a form that shows as
// text and nothing else: a control character in an entry name must not
// clear the screen, set a terminal's title or start a line that looks like
// one of ours. Plain computation over bytes, shared by both back ends.
#pragma once

namespace platform {

// How the text to be escaped is encoded and what a backslash is in it.
struct ShownEscapeRules {
    bool utf8;                  // the bytes are UTF-8: bytes that are no UTF-8 are escaped too
    bool escapeBackslash;       // a backslash is doubled (where it is no path separator)
};

// Writes text into buffer (capacity bytes with the terminating zero) with
// each character that is no text escaped: \e, \n, \r, \t, \a, and \xNN for
// every other control byte; in UTF-8, each byte of a sequence that is
// invalid, of a C1 control and of a Unicode direction override or mark as
// \xNN. A backslash is \\ when the rules say so. What does not fit is cut
// before the escape or character it would split. Returns the length
// written; 0 for a buffer without room (an empty string where there is one
// byte).
int EscapeForShowing(const char* text, const ShownEscapeRules& rules, char* buffer, int capacity);

}  // namespace platform
