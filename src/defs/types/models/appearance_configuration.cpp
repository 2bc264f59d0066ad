// The appearance configuration read from the start-up records. A hand slot
// record 6 does not name stays -1, none; the composer also passes over slots
// past the kit's own table.
#include "defs/types/models/appearance_configuration.h"

#include "defs/registry/records/startup_records.h"

namespace kel {

namespace {

U16Array ToArray(const std::vector<uint16_t>& values) {
    U16Array out;
    out.Resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
    return out;
}

// Per choice slot its four values to find, and per found value its palette.
void ReadSwaps(const std::vector<StartupRecord3::TableEntry>& table, U16ArrayList& find,
               U16ArrayListList& palettes) {
    find.items.clear();
    palettes.items.clear();
    for (const StartupRecord3::TableEntry& entry : table) {
        find.items.push_back(ToArray(std::vector<uint16_t>(entry.values.begin(), entry.values.end())));
        U16ArrayList lists;
        for (const std::vector<uint16_t>& list : entry.lists) lists.items.push_back(ToArray(list));
        palettes.items.push_back(std::move(lists));
    }
}

std::vector<uint32_t> Slots(const std::vector<int32_t>& list) {
    return std::vector<uint32_t>(list.begin(), list.end());
}

}  // namespace

AppearanceConfiguration ReadAppearanceConfiguration(const StartupRecord3& swaps,
                                                    const StartupRecord6& slots) {
    AppearanceConfiguration c;
    c.mainHandSlot = slots.value3;
    c.offHandSlot = slots.value4;
    c.mainHandHidden = Slots(slots.list5);
    c.offHandHidden = Slots(slots.list6);
    ReadSwaps(swaps.table7, c.colourFind, c.colourPalettes);
    ReadSwaps(swaps.table23, c.textureFind, c.texturePalettes);
    return c;
}

}  // namespace kel
