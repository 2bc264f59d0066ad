// Player appearance blocks with any bytes, decoded against the kit of twelve
// slots and one known item. A block cut short throws and leaves the player
// as it was; one that decodes gives a size of 1 to 8 tiles and colours
// inside their palettes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/diag/kel_exception.h"
#include "world/actors/update/player_appearance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kel::PlayerKitConfig config{std::vector<int32_t>{0, 1, 2, 2, 0, 3, 0, 0, 0, 0, 0, 0},
                                             std::vector<int32_t>{4, 4, 2}, std::vector<int32_t>{}};
    static kel::ItemLookView item = [] {
        kel::ItemLookView v;
        v.bodyModels[0][1] = 5;
        v.headModels[1][1] = 6;
        v.recolourTo = {1, 2, 3};
        v.retextureTo = {4};
        v.team = 2;
        return v;
    }();
    kel::ActorServices services;
    services.kitConfig = &config;
    services.itemLook = [](int32_t id) { return id % 3 == 0 ? &item : nullptr; };
    services.titleText = [](int32_t, int32_t id) { return id % 2 ? std::string("<name> the Bold") : std::string(); };
    kel::PlayerEntity player(&services, 3, 0);
    kel::PlayerAppearance a(std::vector<uint8_t>(data, data + size), false, 0);
    try {
        a.Decode(&services);
    } catch (const kel::KelException&) {
        if (player.size != 1 || player.kit) std::abort();
        return 0;
    }
    a.ApplyTo(player, &services);
    if (player.size < 1 || player.size > 8) std::abort();
    for (size_t j = 0; j < 10; ++j) {
        const int32_t length = j < config.paletteLengthsA.size() ? config.paletteLengthsA[j] : 0;
        if (a.kit->coloursA[j] != 0 && a.kit->coloursA[j] >= length) std::abort();
        if (a.kit->coloursB[j] != 0) std::abort();
    }
    (void)player.GetDisplayName();
    return 0;
}
