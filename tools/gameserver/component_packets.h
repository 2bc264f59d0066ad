// The loopback server's component change and interface payloads, in the field
// order and byte forms of each kind: property changes of single components,
// the tile marker, and the opening of interfaces bound to a target.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gameserver {

using Payload = std::vector<uint8_t>;

Payload ComponentText(uint32_t id, std::string_view text);                                  // 181
Payload ComponentModel1(uint32_t id, uint32_t value);                                       // 116
Payload ComponentModel2(uint32_t id, uint32_t value);                                       // 189
Payload ComponentModel3(uint32_t id, uint16_t value, uint32_t extra);                       // 62
Payload ComponentModel3Self(uint32_t id);                                                   // 43
Payload ComponentModel5(uint32_t id, uint16_t value, uint32_t extra);                       // 100
Payload ComponentModel5Self(uint32_t id);                                                   // 151
Payload ComponentModel5Ref(uint32_t id, uint8_t n);                                         // 180
Payload ComponentModel7(uint32_t id, uint32_t value, uint16_t extra);                       // 130
Payload ComponentAnimation(uint32_t id, uint32_t animation);                                // 103
Payload ComponentColour(uint32_t id, uint16_t colour15);                                    // 140
Payload ComponentHidden(uint32_t id, uint8_t flag);                                         // 109
Payload ComponentModelView(uint32_t id, uint16_t a, uint16_t b, uint16_t c);                // 112
Payload ComponentItem(uint32_t id, uint16_t item, uint32_t count);                          // 158
Payload ComponentPosition(uint32_t id, int16_t x, int16_t y);                               // 72
Payload ComponentScroll(uint32_t id, uint16_t scroll);                                      // 79
Payload ComponentSprite(uint32_t id, uint32_t sprite);                                      // 183
Payload ComponentTextValue(uint32_t id, uint32_t value);                                    // 31
Payload ComponentModelTableA(uint32_t id, uint8_t index, uint16_t first, uint16_t second);  // 63
Payload ComponentModelTableB(uint32_t id, uint8_t index, uint16_t first, uint16_t second);  // 108
Payload ComponentSpriteFlag(uint32_t id, uint8_t flag);                                     // 184
Payload ComponentTextFlag(uint32_t id, uint8_t flag);                                       // 165
Payload TileMarker(uint8_t x, uint8_t z);                                                   // 94
Payload ComponentModelViewC(uint32_t id, uint32_t value);                                   // 135

// An interface opened on a parent component, bound to nothing, and the
// parent's sub-interface closed.
Payload OpenInterface(uint16_t interfaceId, uint32_t parent, uint8_t type);  // 38
Payload CloseInterface(uint32_t parent);                                     // 166
inline constexpr int32_t kOpenInterfaceOpcode = 38, kCloseInterfaceOpcode = 166;
inline constexpr int32_t kComponentTextOpcode = 181, kComponentItemOpcode = 158;

// Interfaces opened on a parent component, bound to a target.
Payload OpenPlayerInterface(uint16_t interfaceId, uint32_t parent, uint8_t type, uint16_t player);  // 61
Payload OpenNpcInterface(uint16_t interfaceId, uint32_t parent, uint8_t type, uint16_t npc);        // 102
// tile: level << 28 | x << 14 | z, 0xFFFFFFFF for none; shape byte: shape << 2 | rotation.
Payload OpenSceneryInterface(uint16_t interfaceId, uint32_t parent, uint8_t type, uint32_t locId,
                             uint32_t tile,
                             uint8_t shapeByte);  // 26
Payload OpenGroundItemInterface(uint16_t interfaceId, uint32_t parent, uint8_t type, uint16_t item,
                                uint32_t tile);  // 121
Payload SetRootInterface(uint16_t interfaceId);  // 35
// Slots 0xFFFF stand for -1.
Payload ComponentEventParam(uint32_t id, uint16_t first, uint16_t last, uint16_t parameter);  // 179
Payload ComponentEventMask(uint32_t id, uint16_t first, uint16_t last, uint32_t mask);        // 155

}  // namespace gameserver
