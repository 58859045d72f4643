/*
 * Picks the first locale variable with a value, cuts it down to its language part and looks that
 * up in a small table.
 */
#include "platform/posix/user_interface/user_language.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace posix {
namespace {

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

// The languages that templates are written in, by their ISO 639 code.
const struct {
    const char* code;
    unsigned primary;
} kLanguages[] = {
    {"de", 0x07},
    {"en", 0x09},
};

}  // namespace

unsigned PrimaryLanguageOf(const char* lcAll, const char* lcMessages, const char* lang) {
    // The first non-empty variable decides alone: LC_ALL=C gives 0 even when LANG is de_DE.
    const char* value = Set(lcAll) ? lcAll : Set(lcMessages) ? lcMessages : Set(lang) ? lang : nullptr;
    if (value == nullptr) return 0;
    // For de_DE.UTF-8 the length is 2; comparing lengths too keeps "deu" from matching "de".
    size_t length = std::strcspn(value, "_.@");
    for (const auto& l : kLanguages)
        if (length == std::strlen(l.code) && std::strncmp(value, l.code, length) == 0) return l.primary;
    return 0;
}

unsigned UserPrimaryLanguage() {
    return PrimaryLanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace posix
}  // namespace platform
