// The GL side of the scene step: the view size, the main world view drawn
// into the renderer's "ForwardLighting" target, and that target copied into
// the game view's rectangle of the window.
// Main thread only, with the renderer's context current.
#pragma once

#include <cstdint>

#include "core/math/bounds.h"
#include "core/math/view_projection.h"
#include "scene_draw/scene_step.h"
#include "shader/post/post_effect_settings.h"

namespace kel {

class SceneViewDraw {
public:
    // The context's drawable size.
    static void ViewSize(SceneClient& client, int32_t& width, int32_t& height);
    // Whether the world may be updated this frame.
    static bool UpdateGateOpen(SceneClient& client);
    // Without a world: "ForwardLighting" cleared to transparent black.
    static void ClearForward(SceneClient& client);
    // The world view in mode 4 into "ForwardLighting".
    static void DrawMainView(SceneClient& client, SceneWorld& world, const ViewProjection& camera,
                             uint32_t frameCounter);
    // The largest view-space depth of the shadow cascades' slice boxes
    // while features 28 and 29 are both on, else 0.
    static float ShadowReach(SceneClient& client, const Matrix4& view);
    // The largest view-space depth of the box's eight corners.
    static float DeepestCorner(const Bounds& box, const Matrix4& view);
    // The post-processing chain from "ForwardLighting" into the rectangle
    // (window pixels, y down) of the window's framebuffer.
    static void PostProcess(SceneClient& client, const SceneRect& rect);
    // The record the chain runs with for one whose leading flag is clear:
    // the eye adaptation, bloom, colour correction, FXAA, outline, cube
    // unrolling and depth of field off.
    static PostEffectSettings WithoutEffects(const PostEffectSettings& settings);
    // GL's rows run upwards: the rectangle's bottom row in GL.
    static int32_t GlRectY(const SceneRect& rect, int32_t glHeight) {
        return glHeight - (rect.y + rect.height);
    }
};

}  // namespace kel
