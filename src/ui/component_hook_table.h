// The script hooks of one component: one entry per hook kind (0..63) ever set,
// sorted by kind, with a presence mask so a lookup of an unset kind costs one
// bit test; and the six watch lists the change hooks compare against.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/containers/any_value.h"

namespace kel {

// A script id of -2 means the kind has no script.
struct ComponentHook {
    uint8_t kind = 0;
    int32_t scriptId = -2;
    std::vector<AnyValue> arguments;
};

// Main thread only.
class ComponentHookTable {
public:
    static constexpr int32_t kNoScript = -2;
    static constexpr int kWatchLists = 6;

    // The kind's hook, or null when it has none or its script id is -2.
    const ComponentHook* Find(int32_t kind) const;
    // Stores the script id and a copy of the arguments under `kind`.
    void Set(int32_t kind, int32_t scriptId, const std::vector<AnyValue>& arguments);
    // The kind's entry, inserted at its sorted place (script -2) when absent.
    ComponentHook& FindOrInsert(int32_t kind);

    uint64_t PresenceMask() const { return presenceMask_; }
    const std::vector<ComponentHook>& Hooks() const { return hooks_; }

    // Watch lists of hook kinds 18..23.
    std::array<std::vector<int32_t>, kWatchLists> watchLists;
    std::array<uint32_t, kWatchLists> seenCounts{};
    uint32_t lastSeenTick = 0;

private:
    std::vector<ComponentHook> hooks_;
    uint64_t presenceMask_ = 0;
};

}  // namespace kel
