// The texts the server placed in the world, which the world frame draws
// after the whole interface, over the minimap too. Players carry no label
// here: their overhead chat is the game view's overlay, under the interface.
#include "app/interface_area.h"
#include "app/myr_app.h"
#include "app/scene_wiring.h"
#include "app/world_area.h"
#include "render/canvas/canvas_2d.h"
#include "ui/text/interface_canvas.h"

namespace kel {

namespace {

constexpr int32_t kPlainFont = 0;
constexpr uint32_t kTextShadow = 0x000000FFu;

}  // namespace

const std::vector<WorldText>* SceneWiring::WorldTexts() {
    return &worldTexts;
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
                        1, 1, 0, 1, text.colour, &kTextShadow, 0);
}

}  // namespace kel
