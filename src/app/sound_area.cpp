// Sound's start-up and shut-down steps, and its frame and tick steps.
#include "app/sound_area.h"

#include <SDL.h>

#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "app/state_listeners.h"
#include "audio/audio_system.h"
#include "audio/voice_mixer.h"
#include "cache/kx9_client.h"
#include "net/audio_packets.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/client_packet.h"
#include "net/protocol/server_connection.h"
#include "platform/graphics_settings.h"
#include "platform/main_window.h"
#include "world/actors/player_entity.h"

namespace kel {

namespace {

// Sound files through the update client: priority 1, taken out of the group
// cache once read, since the sound cache keeps what it decoded.
class UpdateClientSoundFiles final : public SoundFileSource {
public:
    explicit UpdateClientSoundFiles(MyrApp& app) : app_(app) {}
    LoadStatus RequestFile(uint32_t archive, uint32_t group, SharedRef<ByteBuffer>& out) override {
        Kx9Client* client = app_.data.kx9Client.get();
        ArchiveTable* table = app_.data.archiveTable.get();
        ArchiveDescriptor* descriptor = table ? table->Get(archive) : nullptr;
        if (!client || !descriptor) return LoadStatus::kNotYet;
        return client->RequestGroup(out, *descriptor, group, 0, 1, true, false);
    }

private:
    MyrApp& app_;
};

}  // namespace

void SendSoundPacket(PacketHandlerOwner& owner, int32_t value) {
    ServerConnection* connection = owner.GetConnected();
    if (connection == nullptr) return;
    SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::StartupValue14, connection->OutCipher());
    packet->buffer.WriteU32(static_cast<uint32_t>(value));
    connection->QueuePacket(packet);
}

SoundArea::SoundArea(MyrApp& app, ObjectLedger& objects) : app_(app), objects_(objects) {}

SoundArea::~SoundArea() = default;

void SoundArea::Create() {
    if (!audioSystem) {
        files_ = std::make_unique<UpdateClientSoundFiles>(app_);
        std::array<VolumeSource, 5> sources;
        for (size_t i = 0; i < sources.size(); ++i) {
            std::atomic<int32_t>* value = &volumes_[i];
            // 255, the largest setting, gives 0.375.
            sources[i] = [value] {
                return static_cast<float>(value->load(std::memory_order_relaxed)) * 0.0014705884f;
            };
        }
        RefreshVolumes();
        objects_.Replace(audioSystem,
                         std::make_unique<AudioSystem>(files_.get(), app_.threadRegistry, sources,
                                                       [this](int32_t track) { MusicFinished(track); }),
                         "AudioSystem");
        audioSystem->trackRequest = [this](int32_t track) { requestedTrack_ = track; };
        InstallSourceFilters();
    }
    objects_.Replace(audioNames, std::make_unique<AudioNameList>(app_), "AudioNameList", true);
}

void SoundArea::MusicFinished(int32_t track) {
    // Looked up at each call: the audio system outlives a start-up run that
    // makes the packet handlers anew.
    if (PacketHandlerOwner* owner = app_.connection.packetHandlers.get()) SendSoundPacket(*owner, track);
}

void SoundArea::InstallSourceFilters() {
    // Sources are interaction indices: a player's is the complement of its
    // index, an NPC's its index + 1.
    audioSystem->ownSource = [this](int32_t source) {
        const PlayerEntity* player = app_.world.LocalPlayerSlot().player.get();
        return player != nullptr && source == player->GetInteractionIndex();
    };
    // What the player deals with is heard at its full volume, as its own
    // sounds are.
    audioSystem->fullVolumeSource = [this](int32_t source) {
        const PlayerEntity* player = app_.world.LocalPlayerSlot().player.get();
        if (player == nullptr || player->targetIndex < 0) return false;
        if (player->targetKind == 0) return source == player->targetIndex + 1;
        if (player->targetKind == 1) return source == ~player->targetIndex;
        return false;
    };
}

void SoundArea::DeleteNames() {
    objects_.Delete(audioNames, "AudioNameList");
}

void SoundArea::DeleteSystem() {
    objects_.Delete(audioSystem, "AudioSystem");
}

void SoundArea::RefreshVolumes() {
    GraphicsSettings* settings = app_.render.graphicsSettings.get();
    if (!settings) return;
    const GraphicsSetting* const rows[5] = {settings->volumeMainEffects, settings->volumeMainMusic,
                                            settings->volumeLoginMusic, settings->volumeBackgroundEffects,
                                            settings->volumeSpeech};
    for (size_t i = 0; i < 5; ++i)
        if (rows[i]) volumes_[i].store(rows[i]->value, std::memory_order_relaxed);
}

void SoundArea::Frame(float seconds) {
    if (!audioSystem) return;
    RefreshVolumes();
    audioSystem->Update(seconds);
    // The mixer thread takes the new volume in its own time, and a muted
    // music bus starts no streamed track: the request waits for the bus, and
    // is dropped when the music was muted again meanwhile.
    if (requestedTrack_ >= 0) {
        const GraphicsSettings* settings = app_.render.graphicsSettings.get();
        if (settings && settings->volumeMainMusic && settings->volumeMainMusic->value == 0) {
            requestedTrack_ = -1;
        } else if (audioSystem->Mixer()->CategoryVolume(kMusicCategory) > 0.0f) {
            PlayMusicTrack(*audioSystem, requestedTrack_, 255);
            requestedTrack_ = -1;
        }
    }
    const PlayerSlot& slot = app_.world.LocalPlayerSlot();
    if (slot.player)
        audioSystem->SetListener(slot.player->position[0], slot.player->position[2], slot.player->level);
    CameraSystem* cameras = &app_.world.camera;
    audioSystem->listenerCamera = [cameras] { return static_cast<float>(cameras->ActiveCamera().GetYaw()); };
}

void SoundArea::StopAudio() {
    if (audioSystem) audioSystem->Shutdown();
}

void SoundArea::Tick() {
    if (audioSystem) audioSystem->AgeSoundCache();
}

void SoundArea::PlayLoginMusic(int32_t track) {
    // Full volume: the login music's own setting scales its category.
    if (audioSystem) PlayMusicTrack(*audioSystem, track, 255, kLoginMusicCategory);
}

void SoundArea::DropExpiredNames(uint32_t tick) {
    if (audioNames) audioNames->DropExpired(tick);
}

void SoundArea::NoteKeyboardFocus(MainWindow* window, uint8_t& hadFocus) {
    if (!window || !window->sdlWindow) return;
    const bool focused = SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus() == window->sdlWindow;
    if (focused && !hadFocus && audioSystem) audioSystem->OnFocusGained();
    hadFocus = focused ? 1 : 0;
}

}  // namespace kel
