// The user's language, as the locale variables give it, for choosing among
// the languages a dialog template comes in (as Windows chooses among a
// resource's languages by the user's interface language).
#pragma once

namespace platform {
namespace posix {

// The primary language of a Windows language identifier (its low ten bits:
// 0x07 German, 0x09 English) that the user's messages language names: the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, read as
// language[_territory][.codeset][@modifier]. 0 for one that names no
// language (C, POSIX) or a language no template of ours is written in.
unsigned UserPrimaryLanguage();

// The same for given values of the three variables (null when unset).
unsigned PrimaryLanguageOf(const char* lcAll, const char* lcMessages, const char* lang);

}  // namespace posix
}  // namespace platform
