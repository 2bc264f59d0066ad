// A decoded interface: one component per file of its group of the interface
// archive (file number = component index), linked into a tree through the
// parent index of each record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/interface_component.h"

namespace kel {

// Main thread only.
struct InterfaceGroup {
    int32_t interfaceId = -1;
    // By component index; a missing component is {1, empty}.
    std::vector<ComponentEntry> components;
    std::vector<ComponentEntry> roots;
    // Used instead of `roots` when it is not empty; sub-interfaces fill it.
    std::vector<ComponentEntry> alternativeRoots;
    // 1 when first asked for by a script command naming a component: the
    // walk offers no menu entries for its components.
    uint8_t flag = 0;

    const std::vector<ComponentEntry>& RootList() const {
        return alternativeRoots.empty() ? roots : alternativeRoots;
    }
};

using InterfaceGroupRef = std::shared_ptr<InterfaceGroup>;

}  // namespace kel
