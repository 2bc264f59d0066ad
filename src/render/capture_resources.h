// The GPU objects the environment captures share: a unit sphere mesh, the
// depth and stencil target of the six-face strips and the pool of read-backs
// a capture takes its strip from. Rebuilt when the context comes back,
// released when it goes. Main GL thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/vec3f.h"
#include "core/memory/shared_ref.h"
#include "gl/buffers/gpu_buffer.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/resources/gl_resource.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture_readback.h"

namespace kel {

class CaptureResources final : public GlResource {
public:
    static constexpr uint32_t kSphereSegments = 30;
    static constexpr uint32_t kSphereRings = 15;
    static constexpr uint32_t kSphereVertices = kSphereSegments * (kSphereRings - 1) + 2;
    static constexpr uint32_t kSphereTriangles = kSphereSegments * 2 * (kSphereRings - 1);
    static constexpr uint32_t kSphereVertexBytes = 24 * (kSphereVertices - 2) + 48;
    static constexpr int32_t kFaceSize = 32;
    // The renderer keeps room for this many read-backs.
    static constexpr size_t kPoolCapacity = 9;

    CaptureResources();
    ~CaptureResources() override;

    // Builds the sphere, the strip target and a full pool; true when every
    // creation succeeded. With `registerLayout` the sphere's vertex layout
    // goes into the layout table until the GPU side is released.
    bool Setup(bool registerLayout = false);
    // One read-back of a six-face strip with its own colour target, sharing
    // the strip target's depth and stencil; false when incomplete.
    bool CreateReadback(SharedRef<TextureReadback>& out);
    // Every GL object here and in the pooled read-backs; the CPU mesh stays.
    void ReleaseGpuResources();
    void ReleaseGlObjects() override { ReleaseGpuResources(); }
    void OnContextEvent(int32_t code) override;

    std::vector<Vec3f> spherePositions;
    std::vector<Vec3f> sphereNormals;
    std::vector<uint32_t> sphereIndices;
    // Nothing draws the sphere yet: its vertex store is made and left empty.
    GpuBuffer sphereVertexBuffer;
    IndexBuffer sphereIndexBuffer;
    VertexLayout sphereLayout;
    int32_t faceSize = kFaceSize;
    std::unique_ptr<RenderTarget> stripTarget;
    // Used as a stack: a capture pops the top and pushes it back when done.
    std::vector<SharedRef<TextureReadback>> readbacks;
    size_t poolCapacity = kPoolCapacity;

private:
    // Setup's wish, kept for the rebuild after a lost context.
    bool registerLayout_ = false;
    bool layoutRegistered_ = false;
};

}  // namespace kel
