// The static table of trigger keys.
#include "script/trigger_key.h"

namespace kel {

namespace {

constexpr std::array<TriggerKey, TriggerKey::kCount> MakeKeys() {
    std::array<TriggerKey, TriggerKey::kCount> keys{};
    // 10 to 14 the menu's actions, 15 to 17 the world map, 19 and 21 server
    // packets, 24 to 27 component runs, 30 menu entries, 76 the scene step.
    for (uint32_t id = 10; id <= 27; ++id) keys[id].id = id;
    keys[30].id = 30;
    keys[73].id = 73;
    keys[76].id = 76;
    for (uint32_t id = 15; id <= 17; ++id) keys[id].hasArgs = 1;
    return keys;
}

constexpr std::array<TriggerKey, TriggerKey::kCount> kKeys = MakeKeys();
constexpr TriggerKey kNone{};

}  // namespace

const TriggerKey& TriggerKey::Of(uint32_t id) { return id < kCount ? kKeys[id] : kNone; }

}  // namespace kel
