// Writing a planned install set: every volume goes to a temporary file
// beside its final name, is checked the way the reader will see it, and
// only when all of them are complete are they renamed into place. Until
// then, and on any failure or interrupt, the temporaries are removed.
// Each temporary is written only through the descriptor of its exclusive
// creation, kept open until it is in place, and never opened by name
// again: in a directory that others can write to, a name can be made to
// lead elsewhere at any moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/instset/set_plan.h"

namespace instset_create {

class SetWriter {
public:
    // force: existing volume files may be replaced. progress: show bytes
    // done, rate and time left on standard error.
    SetWriter(const SetPlan& plan, bool force, bool progress);
    ~SetWriter();  // removes whatever temporaries are left
    SetWriter(const SetWriter&) = delete;
    SetWriter& operator=(const SetWriter&) = delete;

    // Refuses (throws Refusal) when a volume file exists and force is off.
    void CheckTargets() const;

    // Writes every volume to its temporary file; throws Refusal on failure.
    void WriteAll();

    // Renames the temporaries into place, volume 1 last; throws Refusal
    // (with nothing of the new set left in place) on failure.
    void Commit();

private:
    void WriteVolume(size_t index, class Progress& progress);
    void CopyHashed(class VolumeOutput& out, size_t source);
    void WriteManifest();

    const SetPlan& plan_;
    bool force_;
    bool progress_;
    std::vector<std::string> temporaries_;  // one per volume, empty when none
    std::vector<intptr_t> files_;           // one per volume: its open temporary, or -1
    std::vector<std::string> hashes_;       // by source, with a manifest: each file's SHA-256
};

}  // namespace instset_create
