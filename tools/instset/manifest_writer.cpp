#include "tools/instset/manifest_writer.h"

#include "installset/installset.h"

namespace instset_create {

std::string ManifestBytes(const std::vector<VolumePlan>& volumes, const std::vector<SourceFile>& sources,
                          const std::vector<std::string>* hashes) {
    std::string body;
    uint32_t count = 0;
    auto record = [&](int volume, uint8_t kind, const std::string& name, uint32_t size, int32_t time) {
        body += Le16Bytes(static_cast<uint16_t>(volume));
        body += static_cast<char>(kind);
        body += Le16Bytes(static_cast<uint16_t>(name.size()));
        body += name;
        body += Le32Bytes(size);
        body += Le32Bytes(static_cast<uint32_t>(time));
        ++count;
    };
    for (const VolumePlan& v : volumes) {
        for (int s : v.entries) {
            const SourceFile& file = sources[static_cast<size_t>(s)];
            record(v.number, file.kind, file.entryName, static_cast<uint32_t>(file.size), file.time);
            if (file.kind == kCompressedEntryKind) {
                // The extracted size, and the hash of the extracted bytes.
                body += Le32Bytes(static_cast<uint32_t>(file.extracted));
                body += file.sha256;
                continue;
            }
            if (file.kind != 0) continue;  // a folder has no data, and no hash
            if (hashes != nullptr)
                body += (*hashes)[static_cast<size_t>(s)];
            else
                body += std::string(static_cast<size_t>(platform::kSha256Length), '\0');
        }
        // A link is a complete header whose size and time stamp are 0.
        if (!v.linkName.empty()) record(v.number, 1, v.linkName, 0, 0);
    }
    std::string manifest = Le32Bytes(count) + body;
    std::string footer = Le32Bytes(static_cast<uint32_t>(manifest.size()));
    footer += Le16Bytes(kManifestVersion);
    // The flag that tells a reader the set has folders: one that knows
    // none refuses the whole set.
    // So does the flag of compressed files.
    footer += Le16Bytes(static_cast<uint16_t>((HasFolders(sources) ? kManifestFolders : 0) |
                                              (HasCompressed(sources) ? kManifestCompressed : 0)));
    footer.append(kManifestMagic, static_cast<size_t>(kManifestMagicLength));
    return manifest + footer;
}

std::string ManifestMark() { return std::string(kManifestMagic, static_cast<size_t>(kManifestMagicLength)); }

}  // namespace instset_create
