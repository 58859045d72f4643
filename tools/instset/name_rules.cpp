/*
 * Judges entry names for the loader of a given target and puts what is wrong into a phrase, with
 * an empty string where nothing is. The tests for a path split it at the backslashes and put each
 * component through the tests for a single name, so names and paths are held to the same rules.
 * CaseKey turns a name into the key by which two names are compared. FolderStep uses such keys to
 * follow the folders from entry to entry; its state lives with the caller, so it has to be called
 * in the order of the entries.
 */
#include "tools/instset/name_rules.h"

#include "installset/installset.h"
#include "tools/instset/codepage.h"
#include "tools/instset/host/host.h"

using namespace platform;

namespace instset {
namespace {

int LengthOf(const std::string& name) {
    // The cap keeps the cast to int in range. It is far above the 260 bytes a name may have, so a
    // capped length is still too long: 70000 bytes count as 65535.
    return static_cast<int>(name.size() > 0xFFFF ? 0xFFFF : name.size());
}

// One character upper-cased as Windows compares file names.
char32_t UpperLetter(char32_t c) {
    if (c < 0x80) return static_cast<char32_t>(AsciiUpper(static_cast<char>(c)));
    return host::UpperCaseLetter(c);
}

void AppendUtf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Valid UTF-8 (DecodeName gives no other) with every letter upper-cased.
std::string UpperCasedUtf8(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the number of bytes that follow, which holds only for valid
        // UTF-8. For "é" (C3 A9) extra is 1 and c starts as 3; the next byte makes it (3 << 6) |
        // 0x29 = 0xE9.
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra && i + static_cast<size_t>(k) < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        AppendUtf8(&out, UpperLetter(c));
    }
    return out;
}

}  // namespace

std::string CaseKey(const std::string& stored, Target target, const CodePage& codePage) {
    if (target != Target::Windows) return UpperCased(stored);
    std::string utf8;
    std::string why;
    // Both sides of a comparison need the same target and code page, since the key's form depends
    // on them.
    if (!DecodeName(codePage, stored, &utf8, &why)) return UpperCased(stored);
    return UpperCasedUtf8(utf8);
}

std::string SameNameRule(Target target) {
    return target == Target::Windows ? "(Windows compares names without regard to case)"
                                     : "(names must differ in more than ASCII case)";
}

std::string UpperCased(std::string name) {
    for (char& c : name) c = AsciiUpper(c);
    return name;
}

std::string WindowsNameProblem(const std::string& name) {
    // The faults are tested one by one and the first found is the one told, so a name with several
    // gets one phrase.
    const int faults = EntryNameFaults(name.data(), LengthOf(name));
    if ((faults & NAME_NOT_PLAIN) != 0) return std::string();  // no name on any platform
    const std::string windows = "cannot be created on Windows: ";
    if ((faults & NAME_CONTROL_CHARACTER) != 0) return windows + "it holds a control character";
    if ((faults & NAME_RESERVED_CHARACTER) != 0) return windows + "it holds one of < > \" | ? *";
    if ((faults & NAME_DEVICE) != 0) {
        // The device is named without its extension and the blanks before it: "con .txt" gives
        // "con ", then "con", shown as CON.
        std::string stem = name.substr(0, name.find('.'));
        while (!stem.empty() && stem.back() == ' ') stem.pop_back();
        return windows + "it names the device " + UpperCased(stem);
    }
    if ((faults & NAME_ENDS_IN_DOT_OR_BLANK) != 0) return windows + "it ends in a dot or a blank";
    return std::string();
}

bool WindowsLoaderRefuses(const std::string& name) {
    return WindowsNameNamesAnotherFile(name.data(), LengthOf(name));
}

std::string NameProblem(const std::string& name, bool fileEntry, Target target) {
    const int length = LengthOf(name);
    // This comes before the platform's rules because WindowsNameProblem answers empty for a name
    // that is not plain.
    if (!IsPlainFileName(name.data(), length))
        return "is not a plain file name (1 to 260 bytes, no \\ / : or zero byte, not . or ..)";
    if (target == Target::Windows) {
        if (std::string problem = WindowsNameProblem(name); !problem.empty()) return problem;
    } else if (name.find_first_of("?*") != std::string::npos) {
        return "cannot be created by the POSIX loader: it holds ? or *, which its paths take as a "
               "wildcard";
    }
    if (fileEntry && length > kMaxExtractableName)
        return "is " + std::to_string(length) + " bytes long, more than the " +
               std::to_string(kMaxExtractableName) +
               " that fit beside the shortest work directory C:\\QBINST0\\ in the loader's "
               "259-character output path";
    return std::string();
}

std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> components;
    size_t start = 0;
    for (;;) {
        size_t at = path.find('\\', start);
        // A path without a backslash gives itself as the one component, and an empty path one
        // empty component, so the result is never empty. "a\b\" gives "a", "b" and "".
        components.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return components;
        start = at + 1;
    }
}

std::string PathNameProblem(const std::string& path, bool fileEntry, Target target) {
    const int length = LengthOf(path);
    if (length < 1 || length > kMaxEntryName) return "is not 1 to 260 bytes long";
    for (const std::string& component : PathComponents(path)) {
        if (component.empty())
            return "has an empty component (a leading, trailing or doubled \\)";
        // Passing false leaves out the room check, which applies to the whole path and follows the
        // loop.
        if (std::string problem = NameProblem(component, false, target); !problem.empty())
            return "has the component \"" + component + "\", which " + problem;
    }
    if (fileEntry && length > kMaxExtractableName)
        return "is " + std::to_string(length) + " bytes long, more than the " +
               std::to_string(kMaxExtractableName) +
               " that fit beside the shortest work directory C:\\QBINST0\\ in the loader's "
               "259-character output path";
    return std::string();
}

std::string WindowsPathProblem(const std::string& path) {
    for (const std::string& component : PathComponents(path))
        if (std::string problem = WindowsNameProblem(component); !component.empty() && !problem.empty())
            return "has the component \"" + component + "\", which " + problem;
    return std::string();
}

bool WindowsLoaderRefusesPath(const std::string& path) {
    for (const std::string& component : PathComponents(path))
        if (!component.empty() && WindowsLoaderRefuses(component)) return true;
    return false;
}

std::string FolderStep(const std::string& name, bool isFolder, Target target, const CodePage& codePage,
                       std::string* current, std::set<std::string>* made, const std::set<std::string>& names) {
    // end is the length of the folder part: 3 for the file "a\b\x.txt", 0 for a file outside any
    // folder.
    size_t end = isFolder ? name.size() : name.rfind('\\');
    if (end == std::string::npos) end = 0;
    // The longest run of whole components shared with the current folder.
    size_t shared = 0;
    // Bytes are compared exactly, and a match counts only where a component ends in both. With
    // "a\bc" current and the file "a\b\x.txt", "a" is shared but "a\b" is not, so shared is 1.
    for (size_t i = 0; i <= end; ++i) {
        const bool boundary = i == end || name[i] == '\\';
        if (boundary && i <= current->size() && current->compare(0, i, name, 0, i) == 0 &&
            (i == current->size() || (*current)[i] == '\\'))
            shared = i;
    }
    if (isFolder && shared == end) return "the folder \"" + name + "\" is made already by the entries before it";
    for (size_t i = shared + 1; i <= end; ++i) {
        if (i != end && name[i] != '\\') continue;
        const std::string folder = name.substr(0, i);
        const std::string key = CaseKey(folder, target, codePage);
        // A folder that is not on the current path must have a new key. After "a\1" and "b\2", the
        // file "a\3" fails because "a" is in made already; so does "A\2" straight after "a\1" when
        // case is all that differs. The keys in names must come from CaseKey too. The entry's own
        // file name is not tested here; that is left to the caller.
        if (!made->insert(key).second || names.count(key) != 0)
            return "the folder \"" + folder + "\" of \"" + name +
                   "\" is taken already: the set has left it before, or a file or folder of that name (" +
                   (target == Target::Windows ? "Windows compares names without regard to case"
                                              : "compared without regard to ASCII case") +
                   ") came before";
    }
    // Reached only without a problem. A failed call leaves current as it was but may have added
    // keys to made, so the walk cannot go on from it.
    current->assign(name, 0, end);
    return std::string();
}

}  // namespace instset
