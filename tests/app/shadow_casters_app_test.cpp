// The sun's shadows of objects the camera does not see: a cascade draws every
// caster whose shadow can reach the view, found by sweeping the object's
// sphere along the sunlight down to the ground. A tall object just off the
// view's edge, once the camera has turned from it, still darkens the ground
// inside the view.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "platform/graphics_settings.h"
#include "platform/input_event_dispatch.h"
#include "render/renderer.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view.h"
#include "scene_draw/scene_node.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A shadow caster by the sweep's rule: from the centre c of the object's
// sphere to q = c + L x |c.y / -L.y| x 1.175, with radius
// 0.825 x sqrt(r² + h.x² + h.y²); left out only when both ends lie more
// than that radius behind one of the view's planes.
bool SweepReachesView(const Frustum& view, const Bounds& b, const Vec3f& L) {
    const Vec3f c = b.centre;
    const float t = std::fabs(c.y / -L.y) * 1.175f;
    const Vec3f q{c.x + L.x * t, c.y + L.y * t, c.z + L.z * t};
    const Vec3f h = b.halfExtents;
    const float r2 = h.x * h.x + h.y * h.y + h.z * h.z;
    const float reach = 0.825f * std::sqrt(r2 + h.x * h.x + h.y * h.y);
    for (const Plane& p : view.planes) {
        const float dc = p.n[0] * c.x + p.n[1] * c.y + p.n[2] * c.z + p.d;
        const float dq = p.n[0] * q.x + p.n[1] * q.y + p.n[2] * q.z + p.d;
        if (dc < -reach && dq < -reach) return false;
    }
    return true;
}

class ShadowCastersApp : public test::WorldLoopback {
public:
    ShadowCastersApp() { fullRenderSize_ = true; }

protected:
    void EnterWorld() { EnterSettledWorld(kWidth, kHeight); }
    void Send(SDL_Event e) {
        e.key.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    }
    void Key(uint32_t type, SDL_Keycode k) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = k;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        Send(e);
    }
    // A scenery object standing taller than 1,000 units that lies wholly
    // outside the view, that the sweep keeps, and the shadow of whose top
    // falls on its own ground well inside the view.
    SceneNode* CasterOffTheView() {
        WorldView& view = Scene()->worldView;
        // The camera of the frame's main view; the light captures draw
        // through the same world view from elsewhere.
        const ViewProjection& camera = app->scene.sceneState.cameraRecord;
        Frustum main;
        Frustum::SetFromMatrices(main, camera.view, camera.projection);
        const Vec3f L = view.sunDirection;
        auto shadowInside = [&](const BoundingBox& box) {
            const float base = box.min[1], top = box.max[1];
            const float t = (top - base) / -L.y;
            for (int corner = 0; corner < 4; ++corner) {
                const float x = (corner & 1 ? box.max[0] : box.min[0]) + L.x * t;
                const float z = (corner & 2 ? box.max[2] : box.min[2]) + L.z * t;
                bool inside = true;
                for (const Plane& p : main.planes)
                    inside = inside && p.n[0] * x + p.n[1] * base + p.n[2] * z + p.d > 200.0f;
                if (inside) return true;
            }
            return false;
        };
        SceneNode* found = nullptr;
        std::function<void(SceneNode*)> walk = [&](SceneNode* n) {
            if (found != nullptr) return;
            if (dynamic_cast<SceneryObjectEntity*>(n->owner) != nullptr && n->owner->IsReadyToDraw() &&
                n->worldBox.max[1] - n->worldBox.min[1] > 1000.0f &&
                !Frustum::IntersectsBox(main, n->worldBox) && SweepReachesView(main, n->worldBounds, L) &&
                shadowInside(n->worldBox)) {
                found = n;
                return;
            }
            for (SceneNode** c = n->children.begin; c != n->children.end; ++c) walk(*c);
        };
        walk(Scene()->rootNode);
        return found;
    }
    test::Rgba8Image Shot() {
        RedrawAtFixedClock();
        RedrawAtFixedClock();
        return test::ReadWindow(kWidth, kHeight);
    }
};

TEST_F(ShadowCastersApp, AnObjectJustOffTheViewCastsItsShadowIntoIt) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    SetShadows(1, 3);
    for (int i = 0; i < 5; ++i) StepFrame();
    // Turn in short steps until a tall object has left the view while the
    // shadow of its top still falls inside.
    SceneNode* caster = nullptr;
    for (int step = 0; step < 40 && caster == nullptr; ++step) {
        Key(SDL_KEYDOWN, SDLK_RIGHT);
        StepFrame();
        Key(SDL_KEYUP, SDLK_RIGHT);
        ASSERT_NO_FATAL_FAILURE(StillCamera(false));
        caster = CasterOffTheView();
    }
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    ASSERT_NE(caster, nullptr) << "no tall scenery object off the view whose shadow reaches it";
    const test::Rgba8Image with = Shot();
    // The same frame without the object: only its shadow can differ.
    SceneNode* parent = caster->parent;
    ASSERT_NE(parent, nullptr);
    caster->Detach();
    const test::Rgba8Image without = Shot();
    parent->AddChild(caster);
    ASSERT_EQ(with.pixels.size(), without.pixels.size());
    int64_t darker = 0, lighter = 0;
    for (size_t i = 0; i < with.pixels.size(); i += 4) {
        int delta = 0;
        for (size_t c = 0; c < 3; ++c) delta += int(without.pixels[i + c]) - int(with.pixels[i + c]);
        darker += delta > 30 ? 1 : 0;
        lighter += delta < -30 ? 1 : 0;
    }
    EXPECT_GT(darker, 200) << "the ground the object's shadow falls on inside the view";
    EXPECT_EQ(lighter, 0) << "a shadow only darkens";
}

}  // namespace
}  // namespace kel
