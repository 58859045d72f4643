#include "tools/instset/name_rules.h"

#include "installset/installset.h"

namespace instset {

std::string NameProblem(const std::string& name, bool fileEntry) {
    const int length = static_cast<int>(name.size() > 0xFFFF ? 0xFFFF : name.size());
    const int faults = EntryNameFaults(name.data(), length);
    if ((faults & NAME_NOT_PLAIN) != 0)
        return "is not a plain file name (1 to 260 bytes, no \\ / : or zero byte, not . or ..)";
    const std::string windows = "cannot be created on Windows: ";
    if ((faults & NAME_CONTROL_CHARACTER) != 0) return windows + "it holds a control character";
    if ((faults & NAME_RESERVED_CHARACTER) != 0) return windows + "it holds one of < > \" | ? *";
    if ((faults & NAME_DEVICE) != 0) {
        std::string stem = name.substr(0, name.find('.'));
        while (!stem.empty() && stem.back() == ' ') stem.pop_back();
        for (char& c : stem) c = AsciiUpper(c);
        return windows + "it names the device " + stem;
    }
    if ((faults & NAME_ENDS_IN_DOT_OR_BLANK) != 0) return windows + "it ends in a dot or a blank";
    if (fileEntry && length > kMaxExtractableName)
        return "is " + std::to_string(length) + " bytes long, more than the " +
               std::to_string(kMaxExtractableName) +
               " that fit beside the shortest work directory C:\\QBINST0\\ in the loader's "
               "259-character output path";
    return std::string();
}

}  // namespace instset
