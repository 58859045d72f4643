// The manifest that create writes into volume 1: a record of every entry
// in the order the loader meets them, each file with the SHA-256 of its
// data. The layout is in installset/installset.h and
// docs/manifest-format.md.
#pragma once

#include <string>
#include <vector>

#include "tools/instset/set_plan.h"

namespace instset_create {

// The manifest (body and footer) of a set laid out in `volumes` over
// `sources`. hashes, by source index, holds each file's 32-byte SHA-256;
// without it the hashes are zero bytes (the same length: a placeholder
// that the writer fills in once the data has been copied).
std::string ManifestBytes(const std::vector<VolumePlan>& volumes, const std::vector<SourceFile>& sources,
                          const std::vector<std::string>* hashes);

// The mark that follows volume 1's trailer when it carries a manifest.
std::string ManifestMark();

}  // namespace instset_create
