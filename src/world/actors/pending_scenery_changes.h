// The scenery changes waiting for their zones: in arrival order, and found by
// tile as well. A change taken out of the middle leaves a gap that the next
// walk in order closes, so neither an add, a clear nor a zone clear walks or
// moves the whole list: the server decides how many changes wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/memory/shared_ref.h"
#include "world/scene/zone_scenery_target.h"

namespace kel {

// Main thread only. Reads as a vector of the changes still waiting.
class PendingSceneryChanges {
public:
    using Ref = SharedRef<SceneryObjectChange>;

    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }
    void push_back(const Ref& change);
    void clear();
    const Ref& operator[](size_t i) const {
        Compact();
        return changes_[i];
    }
    std::vector<Ref>::const_iterator begin() const {
        Compact();
        return changes_.begin();
    }
    std::vector<Ref>::const_iterator end() const {
        Compact();
        return changes_.end();
    }

    // The changes waiting on one tile of a level, in arrival order; empty
    // when none.
    const std::vector<SceneryObjectChange*>& OnTile(int32_t level, int32_t x, int32_t z) const;
    // Takes a waiting change out; it stays behind the gap until the next compaction.
    void Take(SceneryObjectChange* change);

    // For the list's walk in order: the changes and gaps as they stand, and
    // taking out the one at a position of that walk.
    std::vector<Ref>& Slots() {
        Compact();
        return changes_;
    }
    void TakeAt(size_t i);
    // Closes the gaps.
    void Compact() const;

private:
    struct Tile {
        int32_t level, x, z;
        bool operator==(const Tile&) const = default;
    };
    struct TileHash {
        size_t operator()(const Tile& t) const {
            uint64_t h = static_cast<uint32_t>(t.x) * 0x9E3779B97F4A7C15ull;
            h ^= (static_cast<uint64_t>(static_cast<uint32_t>(t.z)) + 0x7F4A7C15ull + (h << 6) + (h >> 2));
            h ^= (static_cast<uint64_t>(static_cast<uint32_t>(t.level)) + (h << 6) + (h >> 2));
            return static_cast<size_t>(h);
        }
    };
    static Tile TileOf(const SceneryObjectChange& c) { return {c.level, c.x, c.z}; }
    void Unlist(SceneryObjectChange* change);

    // Null slots are gaps: taken out by position since the last compaction.
    mutable std::vector<Ref> changes_;
    // Taken out by identity since the last compaction; still in changes_.
    mutable std::unordered_set<const SceneryObjectChange*> taken_;
    size_t live_ = 0;
    std::unordered_map<Tile, std::vector<SceneryObjectChange*>, TileHash> byTile_;
};

}  // namespace kel
