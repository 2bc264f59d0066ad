// The texts the server placed in the world, which the world frame draws
// after the whole interface, over the minimap too. Players carry no label
// here: their overhead chat is the game view's overlay, under the interface.
// They are drawn in the font of the sprite store's third slot, which the
// game's configuration names; none is drawn while that slot is unset.
#include "app/interface_area.h"
#include "app/myr_app.h"
#include "app/scene_wiring.h"
#include "app/world_area.h"
#include "asset/image/sprite_store.h"
#include "render/canvas/canvas_2d.h"
#include "ui/text/interface_canvas.h"
#include "ui/text/text_layout.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {

constexpr size_t kWorldTextFontSlot = 2;

// The loaded font of the world texts, or null.
Font* WorldTextFont(MyrApp& app) {
    const SpriteStore* store = app.interfaces.spriteStore.get();
    InterfaceCanvas* canvas = app.interfaces.interfaceCanvas.get();
    if (store == nullptr || canvas == nullptr || !store->Enabled()) return nullptr;
    const int32_t fontId = store->slots[kWorldTextFontSlot].spriteId;
    if (fontId == -1 || !canvas->FontReady(fontId)) return nullptr;
    return canvas->FindFont(fontId);
}

}  // namespace

const std::vector<WorldText>* SceneWiring::WorldTexts() {
    return &worldTexts;
}

bool SceneWiring::WorldTextFrame(Matrix4& viewProjection, int32_t& canvasWidth, int32_t& canvasHeight) {
    const Canvas2D* canvas = app_.interfaces.canvas2D;
    if (canvas == nullptr || canvas->width <= 0 || canvas->height <= 0) return false;
    if (WorldTextFont(app_) == nullptr) return false;
    const WorldState* worlds = app_.world.worldState.get();
    if (worlds == nullptr || worlds->ActiveScene() == nullptr) return false;
    CameraSystem& camera = app_.world.camera;
    const CameraFrame frame = camera.Frame(static_cast<float>(camera.ActiveCamera().distanceSetting),
                                           static_cast<float>(AppSceneCamera::kFarPlane));
    if (!frame.valid) return false;
    viewProjection = frame.matrices.viewProjection;
    canvasWidth = canvas->width;
    canvasHeight = canvas->height;
    return true;
}

void SceneWiring::DrawWorldText(const WorldText& text, int32_t x, int32_t y) {
    Font* font = WorldTextFont(app_);
    if (font == nullptr) return;
    // The shadow keeps the text's own alpha: a faded text has a faded shadow.
    const int32_t shadow = static_cast<int32_t>(text.colour & 0xFFu);
    DrawTextAligned(app_.interfaces.interfaceCanvas->drawer, text.text.data(),
                    static_cast<int32_t>(text.text.size()), x, y, *font, 0, kAlignLeft, text.colour, &shadow,
                    0);
}

}  // namespace kel
