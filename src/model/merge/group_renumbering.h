// Renumbering of group indices when one geometry is appended to another: a
// source index is turned back into its file label through the source's map
// and then into the destination's index for that label, which is made when
// the destination lacks it. Shared by the mesh and billboard merges, with
// their small array and box helpers.
#pragma once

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

// The destination index for source index `index`: 0 for no group, for a
// source without groups (`sourceNext` of 1 or less) and for an index the
// source's map does not name.
inline uint8_t RenumberGroup(uint8_t index, uint8_t sourceNext, const GroupLabelTable& source,
                             GroupLabelMap& map, uint8_t& next) {
    if (index == 0 || sourceNext <= 1 || source.labels[index] < 0) return 0;
    const auto found = map.FindOrInsert(static_cast<uint16_t>(source.labels[index]), next);
    if (found.inserted) ++next;
    return static_cast<uint8_t>(found.position->value);
}

template <typename T>
void AppendAll(Vector<T>& out, const Vector<T>& source) {
    out.Reserve(out.Size() + source.Size());
    for (const T& value : source) out.PushBack(value);
}

inline bool BoxIsValid(const BoundingBox& box) {
    return box.min[0] <= box.max[0] && box.min[1] <= box.max[1] && box.min[2] <= box.max[2];
}

}  // namespace kel
