#include "tools/instset/name_rules.h"

#include "installset/installset.h"

using namespace platform;

namespace instset {
namespace {

int LengthOf(const std::string& name) {
    return static_cast<int>(name.size() > 0xFFFF ? 0xFFFF : name.size());
}

}  // namespace

std::string UpperCased(std::string name) {
    for (char& c : name) c = AsciiUpper(c);
    return name;
}

std::string WindowsNameProblem(const std::string& name) {
    const int faults = EntryNameFaults(name.data(), LengthOf(name));
    if ((faults & NAME_NOT_PLAIN) != 0) return std::string();  // no name on any platform
    const std::string windows = "cannot be created on Windows: ";
    if ((faults & NAME_CONTROL_CHARACTER) != 0) return windows + "it holds a control character";
    if ((faults & NAME_RESERVED_CHARACTER) != 0) return windows + "it holds one of < > \" | ? *";
    if ((faults & NAME_DEVICE) != 0) {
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

}  // namespace instset
