// The names the world frame draws over the other players' heads: one text a
// frame for each listed player that is drawn, placed a little over the top
// of its model and written centred on the canvas in the plain font.
#include "app/interface_area.h"
#include "app/myr_app.h"
#include "app/scene_wiring.h"
#include "app/world_area.h"
#include "render/canvas/canvas_2d.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "ui/text/interface_canvas.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/player_entity.h"

namespace kel {

namespace {

constexpr int32_t kPlainFont = 0;
constexpr uint32_t kNameColour = 0xFFFF00FFu;  // yellow, opaque
constexpr uint32_t kNameShadow = 0x000000FFu;
// Over the top of the model, in world units.
constexpr float kNameLift = 96.0f;

}  // namespace

const std::vector<WorldText>* SceneWiring::WorldTexts() {
    worldTexts_.clear();
    PlayerTable& players = app_.world.actors.players;
    for (int32_t index : players.localList) {
        if (index == players.localIndex) continue;
        PlayerSlot* slot = players.Slot(index);
        if (slot == nullptr || !slot->player) continue;
        PlayerEntity& p = *slot->player;
        if (!p.display || !p.display->IsReadyToDraw()) continue;
        const std::string name = p.GetDisplayName();
        if (name.empty()) continue;
        const float* at = p.display->node->GetWorldPosition();
        WorldText text;
        text.text = name;
        text.position = Vec3f{at[0], at[1] + p.display->instance->bounds.max[1] + kNameLift, at[2]};
        text.colour = kNameColour;
        worldTexts_.push_back(std::move(text));
    }
    return &worldTexts_;
}

bool SceneWiring::WorldTextFrame(Matrix4& viewProjection, int32_t& canvasWidth, int32_t& canvasHeight) {
    const Canvas2D* canvas = app_.interfaces.canvas2D;
    if (canvas == nullptr || canvas->width <= 0 || canvas->height <= 0) return false;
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
    InterfaceCanvas* canvas = app_.interfaces.interfaceCanvas.get();
    if (canvas == nullptr || !canvas->FontReady(kPlainFont)) return;
    constexpr int32_t kBoxWidth = 240, kBoxHeight = 16;
    canvas->DrawTextBox(text.text, x - kBoxWidth / 2, y - kBoxHeight / 2, kPlainFont, kBoxWidth, kBoxHeight,
                        1, 1, 0, 1, text.colour, &kNameShadow, 0);
}

}  // namespace kel
