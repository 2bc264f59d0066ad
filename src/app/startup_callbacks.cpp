// The start-up's callables, the input event recorders and the world's
// loading text.
#include "app/startup_callbacks.h"

#include <cassert>

#include "app/myr_app.h"
#include "asset/image/sprite_store.h"
#include "audio/audio_system.h"
#include "cache/background_download.h"
#include "cache/client/archive_table.h"
#include "gl/frame_step.h"
#include "net/packet_handler_owner.h"
#include "render/renderer.h"
#include "platform/graphics_settings.h"

namespace kel {

// Holds the reactions other subsystems call into and the code that connects them.
// InstallStartupCallbacks builds one StartupCallbacks object and adds the addresses of its
// callables to the fallback input handler, so UninstallStartupCallbacks must remove those same
// addresses before the object dies. BindSettingsListeners ties setting changes to the apply
// functions and puts the loaded render scale and texturing in force at once. The draw-distance
// level is shared through a file-wide variable: ApplyDrawDistance writes it and the listener reads
// it back for the world.
bool RecoverAudioDevice(AudioSystem* audio) {
    if (audio) {
        AudioSystem::OutputHolder* output = audio->Output();
        if (output && (!output->hasDevice || output->deviceState == AudioSystem::kDeviceClosed))
            audio->RecoverDevice();
    }
    return true;
}

bool LookupSpriteFrame(SpriteStore* store, SpriteFrame& out, int32_t spriteId, int32_t frameIndex) {
    if (!store) return false;
    SharedRef<SpriteFrameList> sprite = store->Load(spriteId, true);
    // Strictly below the count: the frame list holds exactly that many.
    if (!sprite || frameIndex < 0 || static_cast<size_t>(frameIndex) >= sprite->frames.size()) return false;
    // The only write to `out`, after every check has passed; the reference held in `sprite` keeps
    // the frame list alive during the copy.
    out = sprite->frames[static_cast<size_t>(frameIndex)];
    return true;
}

namespace {
int32_t drawDistanceLevel = 1;
}  // namespace

int32_t DrawDistanceLevelFor(int32_t value) {
    switch (value) {
        case 0:
        case 1:
        case 2:
            return value;
        case 3:
            return 4;
        default:
            return -1;
    }
}

int32_t CurrentDrawDistanceLevel() {
    return drawDistanceLevel;
}

void ResetDrawDistanceLevel() {
    drawDistanceLevel = 1;
}

void ApplyDrawDistance(Renderer* renderer, int32_t value) {
    const int32_t level = DrawDistanceLevelFor(value);
    if (level < 0) return;
    // The world scene and the camera take the level once they exist.
    drawDistanceLevel = level;
    // Values 0, 1 and 2 differ in level only and share 9800; value 3 alone gets the longer
    // distance. Without a renderer the level is still stored.
    if (renderer) renderer->drawDistance = value == 3 ? 15400.0f : 9800.0f;
}

void ApplyTexturing(ArchiveTable* table, BackgroundDownload* download, int32_t value) {
    if (table) {
        // The flags are assigned, not just raised, so going from 2 to 1 turns 54 off as it turns
        // 52 and 55 on, and 0 turns all three off.
        if (ArchiveDescriptor* a = table->Get(54)) a->enabled = value == 2;
        for (uint32_t id : {52u, 55u})
            if (ArchiveDescriptor* a = table->Get(id)) a->enabled = value == 1;
    }
    // Starting over makes the walk and the sizes take the newly enabled archives.
    if (download) download->Restart();
}

// Both callables capture `this`, so the recorders must stay where they were built; a copy would go
// on writing into the rings of the first object.
InputEventRecorders::InputEventRecorders() {
    recordShort = [this](int32_t a, int32_t b, int32_t c, int32_t d) { return Record(false, a, b, c, d); };
    recordLong = [this](int32_t a, int32_t b, int32_t c, int32_t d) { return Record(true, a, b, c, d); };
}

bool InputEventRecorders::Record(bool isLong, int32_t a, int32_t b, int32_t c, int32_t d) {
    // An unset linkReady counts as a link that is down, so events are refused until
    // InstallStartupCallbacks has set it.
    if (!linkReady || !linkReady()) return false;
    RecordedInputEvent event;
    // Only the long ring takes this -1. The short ring is written with false and keeps its slot's
    // marker, which starts at 0 and so stays 0.
    event.marker = -1;
    event.a = static_cast<float>(a);
    event.b = static_cast<float>(b);
    event.timeMs = now ? now() : FrameClock::Instance().currentMs;
    event.c = c;
    event.d = d;
    if (isLong)
        longRing.Write(event, true);
    else
        shortRing.Write(event, false);
    return true;
}

StartupCallbacks::StartupCallbacks(MyrApp& app) : app_(app) {
    recoverAudio = [this] { return RecoverAudioDevice(app_.sound.audioSystem.get()); };
}

void InstallStartupCallbacks(MyrApp& app) {
    // An object from an earlier start-up is kept, so its callables have the same addresses and the
    // Add calls below find them already present.
    if (!app.startupCallbacks) app.startupCallbacks = std::make_unique<StartupCallbacks>(app);
    StartupCallbacks& callbacks = *app.startupCallbacks;
    InputHandler& fallback = app.FallbackInput();
    // Adding what is already there does nothing, so a second start-up may.
    callbacks.recorders.linkReady = [&app] {
        // Looked up at each event because the packet handlers can be absent or made anew between
        // two events.
        const PacketHandlerOwner* owner = app.connection.packetHandlers.get();
        return owner != nullptr && owner->GetConnected() != nullptr;
    };
    fallback.audioDeviceRecovery.Add(&callbacks.recoverAudio);
    fallback.shortInputRecord.Add(&callbacks.recorders.recordShort);
    fallback.longInputRecord.Add(&callbacks.recorders.recordLong);
}

void BindSettingsListeners(MyrApp& app) {
    GraphicsSettings* settings = app.render.graphicsSettings.get();
    if (!settings) return;
    MyrApp* owner = &app;
    // The level has to be stored before it is read back for the world. Value 3 stores 4 and the
    // world gets 4; a value that selects no level hands the world the level it already had.
    settings->SetDrawDistanceListener([owner](int32_t value) {
        ApplyDrawDistance(owner->render.renderer.get(), value);
        owner->world.ApplyDrawLevel(CurrentDrawDistanceLevel());
    });
    settings->SetTexturingListener(
        [owner](int32_t value) { ApplyTexturing(owner->data.archiveTable.get(), owner->data.backgroundDownload.get(), value); });
    settings->SetGameRenderScaleListener([owner](int32_t value) { owner->render.ApplyRenderScale(value); });
    // The loaded values are in force before anything is drawn or fetched:
    // without this every texture archive would be fetched in the background
    // until the player first changed Texturing.
    app.render.ApplyRenderScale(settings->gameRenderScale->value);
    // Called directly, as the listener above covers later changes; it also restarts the background
    // download if there is one.
    ApplyTexturing(app.data.archiveTable.get(), app.data.backgroundDownload.get(), settings->texturing->value);
}

void UninstallStartupCallbacks(MyrApp& app) {
    // Moving the pointer out empties the application's member at once, so a second call returns
    // below. The local owner deletes the callables at the end of the function, after the three
    // removals.
    std::unique_ptr<StartupCallbacks> callbacks = std::move(app.startupCallbacks);
    if (!callbacks) return;
    // The handler outlives them.
    InputHandler& fallback = app.FallbackInput();
    fallback.audioDeviceRecovery.Remove(&callbacks->recoverAudio);
    fallback.shortInputRecord.Remove(&callbacks->recorders.recordShort);
    fallback.longInputRecord.Remove(&callbacks->recorders.recordLong);
}

}  // namespace kel
