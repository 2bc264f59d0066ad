// The world frame's services that reach past the drawing: the full screen
// the settings ask for at start, the camera system's world pre-load, the
// shader list read again after it, the inventory icons of the last run made
// again while the game loads, and what the wait for the world asks of the
// scripts.
#include <SDL.h>

#include <chrono>

#include "app/data_area.h"
#include "app/interface_area.h"
#include "app/myr_app.h"
#include "app/preload_list.h"
#include "app/render_area.h"
#include "app/scene_wiring.h"
#include "app/script_area.h"
#include "app/world_area.h"
#include "defs/registry/definition_registry.h"
#include "gl/device/gl_context.h"
#include "platform/display_modes.h"
#include "platform/graphics_settings.h"
#include "platform/main_window.h"
#include "render/passes/pass_states.h"
#include "render/renderer.h"
#include "script/script_manager.h"
#include "ui/graphic_component.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

int32_t SceneWiring::WindowMode() {
    const GraphicsSettings* settings = app_.render.graphicsSettings.get();
    return settings && settings->windowMode ? settings->windowMode->value : 0;
}

void SceneWiring::EnterFullscreen() {
    GraphicsSettings* settings = app_.render.graphicsSettings.get();
    WindowHolder* holder = app_.GetWindow();
    MainWindow* window = holder != nullptr ? holder->window.Get() : nullptr;
    if (settings == nullptr || window == nullptr || window->sdlWindow == nullptr) return;
    int32_t& width = settings->FullScreenWidth();
    int32_t& height = settings->FullScreenHeight();
    // A size the display does not offer gives way to its first mode, and
    // the setting keeps the size used.
    if (FindDisplayModeIndex(width, height, window->sdlWindow) == -1)
        GetDisplayModeAt(width, height, 0, window->sdlWindow);
    // A window that will not go stays as it is; nothing retries. One that
    // is there already only takes its back buffer's size again.
    if (kel::EnterFullscreen(holder, width, height))
        if (GlContext* context = Context()) context->UpdateBackBufferSize(false);
}

void SceneWiring::PreloadWorld() {
    WorldPreloadRequest& request = app_.world.camera.worldPreload;
    WorldState* world = app_.world.worldState.get();
    if (!request.Active() || world == nullptr) return;
    if (!request.area) {
        // The area is the one that covers the request's tile.
        const LoadStatus status = world->blockDefinitions.GetAt(request.area, request.tileX, request.tileZ);
        if (status == LoadStatus::kNotYet) return;
        if (status == LoadStatus::kFailed) {
            request.MakeIdle();
            return;
        }
    }
    WorldScene* scene = world->ActiveScene();
    if (scene == nullptr || scene->areaDefinition.Get() != request.area.Get()) {
        scene = world->CreateScene(request.area, 0, 0, 98, 198);
        world->preloadKey = {request.marker, request.tileX, request.tileZ};
    }
    if (scene == nullptr) {
        request.percentage.Update(0, true);
        return;
    }
    WorldPreloadKey& key = world->preloadKey;
    if (key.areaId != request.marker || key.x != request.tileX || key.z != request.tileZ)
        key = {request.marker, request.tileX, request.tileZ};
    const float position[3] = {static_cast<float>(request.tileX) * 512.0f, 0.0f,
                               static_cast<float>(request.tileZ) * 512.0f};
    // As the world step streams: no entity weighs in the percentage, only the
    // squares nearest the tile.
    const uint64_t frameValue = 0;
    const int32_t percent = scene->Update(position, 0, static_cast<int32_t>(TickCounter()), &frameValue);
    request.percentage.Update(percent, true);
    if (percent > 99) request.MakeIdle();
}

bool SceneWiring::WorldPreloadProgress(int32_t& percent) {
    const WorldPreloadRequest& request = app_.world.camera.worldPreload;
    if (!request.Active()) return false;
    percent = request.percentage.value;
    return true;
}

bool SceneWiring::WorldPreloadNeeded() {
    return app_.world.camera.worldPreloadNeeded;
}

void SceneWiring::ReloadShaderPreloadList() {
    Renderer* renderer = GetRenderer();
    if (renderer == nullptr || !renderer->programs) return;
    renderer->programs->nextPreload = 0;
    renderer->programs->RequestPreloadList();
}

bool SceneWiring::ScriptQueuesEmpty() {
    const ScriptManager* scripts = app_.script.scriptManager.get();
    return scripts == nullptr || !scripts->HoldsWork();
}

void SceneWiring::PreloadIcons() {
    SpritePreloadList* list = app_.data.preloadList.get();
    if (list == nullptr) return;
    ObjectIconList& icons = list->Icons();
    if (list->ready) {
        const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now().time_since_epoch())
                                                       .count());
        if (now - list->lastSaveCheckMs > 30000) {
            list->lastSaveCheckMs = now;
            if (icons.changed) {
                list->Save();
                icons.changed = false;
            }
        }
        return;
    }
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    GraphicServices* services = GraphicComponent::Services();
    if (registry == nullptr || !app_.data.DefinitionsReady() || services == nullptr) return;
    if (!iconComponent_) iconComponent_ = std::make_unique<GraphicComponent>(nullptr, nullptr, 5, 0);
    GraphicComponent& icon = *iconComponent_;
    const uint64_t start = list->cursor;
    uint32_t index = static_cast<uint32_t>(start);
    int32_t tried = 0, ready = 0;
    bool allReady = true;
    while (index < icons.Count() && tried < 100) {
        const uint64_t code = icons.KeyAt(index);
        icon.SetObjectId(static_cast<int32_t>(code & 0x1FFFF));
        icon.variantLevel = static_cast<uint8_t>(code >> 18 & 3);
        icon.usePlayerAppearance = static_cast<uint8_t>(code >> 20 & 1);
        icon.variantWord = static_cast<uint32_t>(code >> 21 & 0xFFFFFF);
        icon.SetObjectCount(1);
        icon.hidden = 0;
        // An object the definitions do not hold is dropped for good; it does
        // not count against the frame's share.
        constexpr int32_t kItemType = 10;
        LoadStatus known = LoadStatus::kReady;
        const SharedRef<Definition>* item = registry->Get(kItemType, icon.objectId, &known);
        if (known == LoadStatus::kFailed || ((item == nullptr || !*item) && known != LoadStatus::kNotYet)) {
            icons.RemoveAt(index);
            continue;
        }
        ++tried;
        // The list already holds the key: making it again must not move it
        // under the walk.
        const bool recording = icons.enabled;
        icons.enabled = false;
        const bool made = icon.ObjectIcon() == LoadStatus::kReady;
        icons.enabled = recording;
        if (made) {
            ++ready;
            if (allReady) list->cursor = index + 1;
        } else {
            allReady = false;
        }
        // Held, so that the frame's texture upkeep keeps the entry.
        if (services->textures != nullptr) {
            SharedRef<TextureEntry> entry = services->textures->Acquire(static_cast<int64_t>(code));
            if (entry && entry->pinCount < 1) entry->pinCount = 1;
        }
        ++index;
    }
    const uint32_t count = icons.Count();
    list->progress =
        count == 0 ? 100 : static_cast<int32_t>((start + static_cast<uint64_t>(ready)) * 100 / count);
    if (list->progress >= 100) {
        list->progress = 100;
        list->ready = true;
        iconComponent_.reset();
    }
}

void SceneWiring::ReleaseIconPreload() {
    iconComponent_.reset();
}

bool SceneWiring::IconPreloadProgress(uint32_t& percent) {
    const SpritePreloadList* list = app_.data.preloadList.get();
    if (list == nullptr || list->ready) return false;
    percent = static_cast<uint32_t>(list->progress);
    return true;
}

void SceneWiring::StepFreeFlyCamera(float seconds) {
    app_.world.StepFreeFly(seconds);
}

void SceneWiring::ApplyPlayerAppearances() {
    app_.world.ApplyAppearances();
}

void SceneWiring::SetAlphaBlending(bool on) {
    // The loading texts draw blended; the frame ends with blending off.
    if (GlContext* context = Context())
        context->ApplyBlendState(on ? PassStates::BlendAlpha() : PassStates::BlendOff());
}

}  // namespace kel
