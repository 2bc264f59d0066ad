// Trigger keys: the kinds of happening for which the client runs a script of
// its own, found in the scripts archive by a name hash of the trigger id and
// what the trigger is about.
#pragma once

#include <array>
#include <cstdint>

namespace kel {

struct TriggerKey {
    static constexpr uint32_t kCount = 77;
    // Below 1,024; -1 (as unsigned) for an id without a trigger.
    uint32_t id = 0xFFFFFFFFu;
    // Runs of this trigger take two extra int arguments.
    uint8_t hasArgs = 0;

    // The static record of trigger `id`; its id is -1 when no trigger has that id.
    static const TriggerKey& Of(uint32_t id);
    bool Defined() const { return id != 0xFFFFFFFFu; }
};

}  // namespace kel
