// The server's component change packets: each writes the new value of one
// component property into the interface change log, which the interface
// replays onto the component; the tile marker goes the same way, and one
// kind sets a model component's zoom directly. None of them fails.
#pragma once

#include <cstdint>
#include <functional>

#include "net/protocol/server_packet_table.h"

namespace kel {

class ComponentChangeLog;

// The inventory picture camera of an item: angles A and B and the zoom C go
// to the model view record, offsets D and E and the third angle F to the
// second one.
struct ItemViewValues {
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

struct ComponentChangePacketServices {
    std::function<ComponentChangeLog*()> changeLog;
    // The local player's index in the player table.
    std::function<int32_t()> localPlayerIndex;
    // The scene's base tile; false while there is no scene.
    std::function<bool(int32_t& baseX, int32_t& baseZ)> sceneBase;
    // The picture camera of an item; false while the definitions cannot say.
    std::function<bool(int32_t itemId, ItemViewValues& out)> itemView;
    // Sets the zoom of a model component that exists; nothing otherwise.
    std::function<void(uint32_t componentId, int32_t zoom)> setModelZoom;
};

// The record kinds the interface replays.
namespace change_kind {
inline constexpr int32_t kText = 3, kModel = 4, kAnimation = 5, kColour = 6, kHidden = 7, kModelView = 8,
                         kItem = 9, kModelOffset = 10, kPosition = 11, kScroll = 12, kSprite = 13,
                         kTileMarker = 14, kTextValue = 15, kModelTableA = 17, kModelTableB = 18,
                         kSpriteFlag = 20, kTextFlag = 21;
}

inline constexpr int32_t kSetComponentTextOpcode = 181, kSetComponentModel1Opcode = 116,
                         kSetComponentModel2Opcode = 189, kSetComponentModel3Opcode = 62,
                         kSetComponentModel3SelfOpcode = 43, kSetComponentModel5Opcode = 100,
                         kSetComponentModel5SelfOpcode = 151, kSetComponentModel5RefOpcode = 180,
                         kSetComponentModel7Opcode = 130, kSetComponentAnimationOpcode = 103,
                         kSetComponentColourOpcode = 140, kSetComponentHiddenOpcode = 109,
                         kSetComponentModelViewOpcode = 112, kSetComponentItemOpcode = 158,
                         kSetComponentPositionOpcode = 72, kSetComponentScrollOpcode = 79,
                         kSetComponentSpriteOpcode = 183, kSetComponentTextValueOpcode = 31,
                         kSetComponentModelTableAOpcode = 63, kSetComponentModelTableBOpcode = 108,
                         kSetComponentSpriteFlagOpcode = 184, kSetComponentTextFlagOpcode = 165,
                         kSetTileMarkerOpcode = 94, kSetComponentModelViewCOpcode = 135;

// The 24-bit colour of a 15-bit one (5 bits each of red, green, blue).
uint32_t ColourFrom15Bit(uint32_t c);

// Main thread only, like the packet step.
void InstallComponentChangePackets(ServerPacketTable& handlers, ComponentChangePacketServices services);

}  // namespace kel
