// The loopback server's payloads of the single-value packets of the local
// player's record, the camera, the minimap and the mixer; the debug, focus
// tile and value table packets; the script, console and cache packets; and
// the components' server values. Each writes its fields in wire order with
// the byte forms of its kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gameserver {

using Payload = std::vector<uint8_t>;

Payload LocalPlayerChatState(int32_t value24, bool freeChatBlocked);                   // 126
Payload LocalPlayerValueA(uint8_t value);                                              // 141
Payload LocalPlayerValueB(uint8_t value);                                              // 134
Payload LocalPlayerValueC(int16_t value);                                              // 150
Payload LocalPlayerValueD(uint32_t value);                                             // 110
Payload CameraSystemValue(uint8_t value);                                              // 47
Payload MinimapMode(uint8_t mode);                                                     // 137
Payload GameCameraModifier(uint8_t key, uint8_t a, uint8_t c, uint8_t d, uint16_t e);  // 171
Payload SoundCategoryVolume(int16_t category, uint16_t volume);                        // 162
Payload StopSoundById(uint16_t id);                                                    // 95
Payload ReleaseSoundById(uint16_t id);                                                 // 92

Payload ServerDebugCommand(uint16_t code);  // 24
// level << 28 | x << 14 | z, 0xFFFFFFFF to clear.
Payload FocusTile(uint32_t packed);      // 64
Payload ValueTableRemove(int8_t index);  // 68
// The factor as its byte: 255 is 1.0, any other value a hundredth of it.
Payload TaggedFactorFade(uint8_t factor, uint16_t durationMs, int16_t tag);  // 144
// 0xFFFFFFFF fades back to each object's own value.
Payload TaggedValueFade(int16_t tag, uint32_t value, uint16_t durationMs);  // 107

// Arguments in signature order: "s" for a text, anything else an int.
using ScriptArgument = std::variant<int32_t, std::string>;
Payload RunClientScript(int32_t scriptId, const std::vector<ScriptArgument>& arguments);  // 156
Payload ConsoleCommand(std::string_view line);                                            // 117
Payload ConsoleCompletions(std::string_view text, std::string_view prefix, int32_t serverMatches,
                           const std::vector<std::string>& candidates);  // 51
Payload PreloadSoundGroup(uint16_t group);                               // 97
Payload PreloadSceneryModels(int32_t sceneryId, uint8_t modelKind);      // 124
Payload SetPlayerValueB(int32_t value);                                  // 188, big-endian
Payload SetPlayerValueA(int32_t value);                                  // 194, little-endian

// 24-bit values for components first, first + 1, ... of an interface.
Payload ComponentValues(uint16_t interfaceId, uint16_t first, const std::vector<uint32_t>& values);  // 52

}  // namespace gameserver
