// The small containers the scene code relies on where they differ from the
// usual ones (with the shared fixed array): sorted flat maps whose
// insertion keeps the old value, and a least-recently-used cache with an
// entry budget. Each object belongs to the thread of its owner.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/containers/fixed_array.h"

namespace kel {

// A vector of {key, value} sorted by a signed 32-bit key, keys unique.
template <typename V>
class FlatMap {
public:
    using Pair = std::pair<int32_t, V>;
    using Iterator = typename std::vector<Pair>::iterator;

    Iterator begin() { return items_.begin(); }
    Iterator end() { return items_.end(); }
    size_t Size() const { return items_.size(); }

    // Inserts unless the key is there; either way the element of the key.
    // A present key keeps its value (an offered handle is dropped with the pair).
    Iterator InsertHint(Iterator hint, Pair pair) {
        if (hint == items_.end() && (items_.empty() || items_.back().first < pair.first))
            return items_.insert(items_.end(), std::move(pair));
        if (hint != items_.end() && hint->first > pair.first && (hint == items_.begin() || (hint - 1)->first < pair.first))
            return items_.insert(hint, std::move(pair));
        auto at = std::lower_bound(items_.begin(), items_.end(), pair.first,
                                   [](const Pair& p, int32_t key) { return p.first < key; });
        if (at != items_.end() && at->first == pair.first) return at;
        return items_.insert(at, std::move(pair));
    }
    // Inserts a missing key with a value-initialised value.
    V& operator[](int32_t key) { return InsertHint(items_.end(), Pair{key, V{}})->second; }

private:
    std::vector<Pair> items_;
};

// Least-recently-used cache of values by 64-bit key; each entry costs 1 of
// the budget. A disabled cache never evicts.
template <typename V>
class SceneLruCache {
public:
    SceneLruCache(bool enabled, int32_t budget) : enabled_(enabled ? 1 : 0), remaining_(budget) {}

    V* Insert(const V& value, uint64_t key) {
        Erase(key);
        if (enabled_ != 0) {
            remaining_ -= 1;
            while (remaining_ < 0 && !recency_.empty()) {
                remaining_ += recency_.back().cost;
                map_.erase(recency_.back().key);
                recency_.pop_back();
            }
        }
        recency_.push_front(Node{key, value, 1, stamp_});
        map_[key] = recency_.begin();
        return &recency_.front().value;
    }
    // Removes the key (giving its cost back); a missing key is ignored.
    void Erase(uint64_t key) {
        auto found = map_.find(key);
        if (found == map_.end()) return;
        if (enabled_ != 0) remaining_ += found->second->cost;
        recency_.erase(found->second);
        map_.erase(found);
    }
    V* Find(uint64_t key) {
        auto found = map_.find(key);
        return found == map_.end() ? nullptr : &found->second->value;
    }
    size_t Size() const { return map_.size(); }
    // Keys from most to least recently used.
    std::vector<uint64_t> Keys() const {
        std::vector<uint64_t> keys;
        for (const Node& node : recency_) keys.push_back(node.key);
        return keys;
    }
    int32_t Remaining() const { return remaining_; }

private:
    struct Node {
        uint64_t key;
        V value;
        int32_t cost;
        uint64_t stamp;
    };
    int32_t enabled_;
    int32_t remaining_;
    std::list<Node> recency_;
    std::unordered_map<uint64_t, typename std::list<Node>::iterator> map_;
    uint64_t stamp_ = 0;
};

// A minimap tile {level, x, z} as a world point {level, x x 512, 0, z x 512}.
struct MinimapTile {
    int32_t level;
    uint32_t x;
    uint32_t z;
};
struct MinimapWorldPoint {
    int32_t level;
    float x;
    float y;
    float z;
};
inline MinimapWorldPoint MinimapTileToWorld(const MinimapTile& tile) {
    return {tile.level, float(tile.x) * 512.0f, 0.0f, float(tile.z) * 512.0f};
}

}  // namespace kel
