// Renumbering of group indices when one geometry is appended to another: a
// source index is turned back into its file label through the source's map
// and then into the destination's index for that label, which is made when
// the destination lacks it. Shared by the mesh and billboard merges, with
// their small array and box helpers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/containers/vector.h"
#include "core/math/scene_bounds.h"
#include "model/records/mesh_geometry.h"

namespace kel {

// File label of each dense index (group bytes are one byte wide); -1 where
// the map has no entry.
struct GroupLabelTable {
    int32_t labels[256];

    explicit GroupLabelTable(const GroupLabelMap& map) {
        for (int32_t& label : labels) label = -1;
        for (const auto& node : map)
            if (node.value < 256) labels[node.value] = node.key;
    }
};

// The destination index for each source index of one merge: 0 for no
// group, for a source without groups (its next index 1 or less) and for an
// index the source's map does not name. The first vertex of an index looks
// its label up (inserting it at the destination's next index when absent);
// later ones reuse the answer, which is what the lookup would give again.
class GroupRenumbering {
public:
    GroupRenumbering(const GroupLabelMap& source, uint8_t sourceNext, GroupLabelMap& map, uint8_t& next)
        : labels_(source), sourceHasGroups_(sourceNext > 1), map_(map), next_(next) {
        for (int16_t& answer : answers_) answer = -1;
    }

    uint8_t operator()(uint8_t index) {
        if (answers_[index] < 0) answers_[index] = static_cast<int16_t>(Lookup(index));
        return static_cast<uint8_t>(answers_[index]);
    }

private:
    uint8_t Lookup(uint8_t index) {
        if (index == 0 || !sourceHasGroups_ || labels_.labels[index] < 0) return 0;
        const auto found = map_.FindOrInsert(static_cast<uint16_t>(labels_.labels[index]), next_);
        if (found.inserted) ++next_;
        return static_cast<uint8_t>(found.position->value);
    }

    GroupLabelTable labels_;
    bool sourceHasGroups_;
    GroupLabelMap& map_;
    uint8_t& next_;
    int16_t answers_[256];
};

// The group vertex list of each dense index, found once per merge; the
// map's nodes never move.
class GroupVertexListCache {
public:
    explicit GroupVertexListCache(GroupVertexLists& lists) : lists_(lists) {}

    Vector<uint16_t>& operator[](uint8_t index) {
        if (found_[index] == nullptr) found_[index] = &lists_.FindOrInsert(index).position->value;
        return *found_[index];
    }

private:
    GroupVertexLists& lists_;
    Vector<uint16_t>* found_[256] = {};
};

// Appends with the standard doubling when the room runs out, so a mesh that
// takes many merges in turn is not copied once per merge.
template <typename T>
void AppendAll(Vector<T>& out, const Vector<T>& source) {
    const size_t needed = out.Size() + source.Size();
    if (needed > out.Capacity()) out.Reserve(std::max(needed, 2 * out.Capacity()));
    for (const T& value : source) out.PushBack(value);
}

inline bool MergeBoxIsValid(const BoundingBox& box) {
    return box.min[0] <= box.max[0] && box.min[1] <= box.max[1] && box.min[2] <= box.max[2];
}

}  // namespace kel
