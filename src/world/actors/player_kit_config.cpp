// The player kit configuration read from the start-up records. A choice slot's
// first palette bounds its choices: a colour byte at or past its length is
// read as choice 0, the kit's own colour.
#include "defs/registry/records/startup_records.h"
#include "world/actors/actor_services.h"

namespace kel {

namespace {

std::vector<int32_t> ChoiceCounts(const std::vector<StartupRecord3::TableEntry>& table) {
    std::vector<int32_t> out;
    for (const StartupRecord3::TableEntry& entry : table)
        out.push_back(static_cast<int32_t>(entry.lists[0].size()));
    return out;
}

}  // namespace

PlayerKitConfig ReadPlayerKitConfig(const StartupRecord3& swaps, const StartupRecord6& slots) {
    PlayerKitConfig c;
    c.slotKinds = slots.kinds;
    c.paletteLengthsA = ChoiceCounts(swaps.table7);
    c.paletteLengthsB = ChoiceCounts(swaps.table23);
    return c;
}

}  // namespace kel
