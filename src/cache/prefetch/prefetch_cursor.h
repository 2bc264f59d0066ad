// The background prefetch's walk over the archives: in default-priority
// order, group by group, waiting at each archive until its disk cache file
// has been opened and verified, so idle ticks fill the disk cache without
// racing its upkeep. Main thread only, like the client it walks.
#pragma once

#include <cstdint>

#include "cache/client/archive_table.h"
#include "core/containers/vector.h"
#include "core/containers/zero_array.h"

namespace kel {

class Kx9Client;

class PrefetchCursor {
public:
    static constexpr uint32_t kStageFinished = 4;

    // Takes the descriptors that prefetch and do not wait for a device
    // (token 3), most urgent first.
    PrefetchCursor(Kx9Client& client, const ArchiveTable& table);

    // True when a group is designated (Archive(), Group()); false while it
    // has to wait, and once the walk is finished.
    bool Advance();
    // Back to the start, as after a change of mode.
    void Reset();

    const ArchiveDescriptor& Archive() const {
        assert(currentArchive >= 0 && static_cast<size_t>(currentArchive) < archives.Size());
        return *archives[static_cast<size_t>(currentArchive)];
    }
    uint32_t Group() const {
        assert(position < groupList.Count());
        return groupList[position];
    }
    bool Finished() const { return stage == kStageFinished; }

    Kx9Client& client;
    Vector<const ArchiveDescriptor*> archives;
    int32_t currentArchive = -1;
    // A copy of the current archive's group ids: the client may replace its index meanwhile.
    U32Array groupList;
    bool hasGroupList = false;
    // The chosen archive's index is still being asked for.
    bool indexWanted = false;
    uint64_t position = 0;
    uint32_t stage = 0;
    // The loading display's counters; finishing copies total into done.
    uint32_t total = 0;
    uint32_t done = 0;

private:
    // Enabled, listed by the master index, and not known to hold no group.
    bool Walked(const ArchiveDescriptor& archive) const;
    void Finish();
};

}  // namespace kel
