// Not built yet: the definition registry. It stays in its first state; the
// fields are those the client tick reads for its loading progress.
#pragma once

#include <cstdint>

namespace kel {

// Main thread only.
class DefinitionRegistry {
public:
    static constexpr int32_t kTypeSlots = 84;

    virtual ~DefinitionRegistry() = default;
    void RunStateMachine() {}
    bool BackendsLoading() const { return backendsLoading; }

    int32_t state = 0;  // 4: ready
    bool backendsLoading = false;
    int32_t typeCount = 0;
    int32_t typeListsCreated = 0;  // among the type slots
    uint32_t unitsLoaded = 0;
    uint32_t unitsToLoad = 0;
    bool startupJobsReported = false;  // every start-up job gave its item count
    uint32_t startupItemsDone = 0;
    uint32_t startupItemsExpected = 0;
};

}  // namespace kel
