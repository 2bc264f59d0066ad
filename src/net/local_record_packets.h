// The single-value packets that reach the local player's record, the camera
// system, the minimap's mode and the mixer: values A to D, the chat state,
// the camera's server value and shake, the sound category volumes and the
// stop and release of the voices playing a sound.
#pragma once

#include <cstdint>
#include <functional>

#include "net/protocol/server_packet_table.h"

namespace kel {

class AudioSystem;
class CameraSystem;
class PlayerRef;
struct MinimapServerState;

struct LocalRecordPacketServices {
    // Null while there is no local player: the packets read their bytes and
    // change nothing.
    std::function<PlayerRef*()> localPlayer;
    CameraSystem* camera = nullptr;
    std::function<AudioSystem*()> audio;
    MinimapServerState* minimap = nullptr;
    // The interface manager's flag that the minimap mode sets.
    std::function<void(bool)> minimapFlag;
    std::function<void()> noteServerChange;
};

inline constexpr int32_t kLocalPlayerChatStateOpcode = 126, kLocalPlayerValueAOpcode = 141,
                         kLocalPlayerValueBOpcode = 134, kLocalPlayerValueCOpcode = 150,
                         kLocalPlayerValueDOpcode = 110, kCameraSystemValueOpcode = 47,
                         kMinimapModeOpcode = 137, kGameCameraModifierOpcode = 171,
                         kSoundCategoryVolumeOpcode = 162, kStopSoundByIdOpcode = 95,
                         kReleaseSoundByIdOpcode = 92;

// Main thread only, like the packet step.
void InstallLocalRecordPackets(ServerPacketTable& handlers, LocalRecordPacketServices services);

}  // namespace kel
