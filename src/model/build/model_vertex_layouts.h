// The vertex layouts model buffers are set up with. The renderer builds and
// registers them at start-up; the model code points at the renderer's copies
// while it lives. Main thread only.
#pragma once

namespace kel {

class Renderer;
struct VertexLayout;

struct ModelVertexLayouts {
    const VertexLayout* mesh = nullptr;             // 8-byte positions, 24-byte attributes
    const VertexLayout* billboardPacked = nullptr;  // 28-byte billboard vertices
    const VertexLayout* billboard = nullptr;        // 36-byte billboard vertices
    const Renderer* owner = nullptr;

    static ModelVertexLayouts& Current();
    // Points at `renderer`'s layouts.
    static void Use(const Renderer& renderer);
    // Forgets them when they are `renderer`'s (before it goes).
    static void Forget(const Renderer& renderer);
};

}  // namespace kel
