// The capture resources' set-up and release; see capture_resources.h.
#include "render/capture_resources.h"

#include <GL/glew.h>

#include <cmath>
#include <numbers>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "render/renderer.h"
#include "shader/shader_program_cache.h"

namespace kel {

namespace {

// Unit length by one Newton step on the reciprocal square root; zero stays zero.
Vec3f CaptureNormal(const Vec3f& v) {
    // The squared length d drives both the zero test and the refinement: r starts at 1/sqrt(d) and
    // is corrected by r * (1.5 - 0.5 * d * r * r), which leaves an exact value alone. For d = 4, r
    // = 0.5 gives 0.5 * (1.5 - 0.5) = 0.5.
    const float d = v.x * v.x + v.y * v.y + v.z * v.z;
    // Without this return a zero vector would divide by zero and come back as NaN.
    if (d == 0.0f) return v;
    float r = 1.0f / std::sqrt(d);
    r = r * (1.5f - 0.5f * d * r * r);
    return Vec3f{v.x * r, v.y * r, v.z * r};
}

}  // namespace

CaptureResources::CaptureResources() : GlResource(3) {
    readbacks.reserve(poolCapacity);
}

CaptureResources::~CaptureResources() {
    // The layout table points at the sphere's layout.
    if (layoutRegistered_) RemoveVertexLayout(sphereLayout);
}

// Creations don't stop at the first failure: sphere buffers, strip target and pool are each
// attempted, and the results are combined at the end. The strip target has to come before the
// pool, because CreateReadback attaches its depth and stencil.
bool CaptureResources::Setup(bool registerLayout) {
    // Kept so that OnContextEvent can repeat the set-up with the same choice.
    registerLayout_ = registerLayout;
    sphereLayout = LayoutFromShaderInputs({"aVertexPosition", "aVertexNormal"});
    // Positions as three floats, as the normals are.
    std::vector<VertexElement> elements(sphereLayout.elements.Data(),
                                        sphereLayout.elements.Data() + sphereLayout.ElementCount());
    if (!elements.empty()) elements[0].format = kDataFloat3;
    sphereLayout.SetElements(elements.data(), static_cast<uint32_t>(elements.size()));
    // The flag keeps a repeated Setup from registering twice. Registration follows SetElements, so
    // the layout enters the table with its final position format.
    if (registerLayout && !layoutRegistered_) {
        RegisterVertexLayout(sphereLayout);
        layoutRegistered_ = true;
    }

    // Vertex order is the top pole, then 14 rings of 30 from top to bottom, then the bottom pole:
    // 30 * 14 + 2 = 422. The index loops below depend on this numbering.
    const uint32_t S = kSphereSegments, R = kSphereRings;
    spherePositions.assign(kSphereVertices, Vec3f{0, 0, 0});
    sphereNormals.assign(kSphereVertices, Vec3f{0, 0, 0});
    spherePositions[0] = Vec3f{0, 1, 0};
    const float pi = std::numbers::pi_v<float>;
    // Rings 1 to 14 leave out both poles, which are single vertices. Ring 5, for example, lies at
    // theta = 60 degrees with y = 0.5, and its first vertex is 1 + 4 * 30 = 121.
    for (uint32_t r = 1; r < R; ++r) {
        const float theta = static_cast<float>(r) * pi / static_cast<float>(R);
        for (uint32_t j = 0; j < S; ++j) {
            const float phi = static_cast<float>(j) * 2.0f * pi / static_cast<float>(S);
            spherePositions[1 + (r - 1) * S + j] =
                Vec3f{std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta)};
        }
    }
    spherePositions[kSphereVertices - 1] = Vec3f{0, -1, 0};
    for (uint32_t i = 0; i < kSphereVertices; ++i) sphereNormals[i] = CaptureNormal(spherePositions[i]);

    sphereVertexBuffer.Delete(GL_ARRAY_BUFFER);
    const bool vertices = sphereVertexBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW,
                                                    kSphereVertexBytes, 0, nullptr);

    sphereIndices.clear();
    sphereIndices.reserve(kSphereTriangles * 3);
    // The top cap fans out from vertex 0. The modulo closes the ring: at j = 29, next is 0 and the
    // triangle is {0, 1, 30}. Caps and bands alike wind counter-clockwise seen from outside.
    for (uint32_t j = 0; j < S; ++j) {
        const uint32_t next = (j + 1) % S;
        sphereIndices.insert(sphereIndices.end(), {0u, 1 + next, 1 + j});
    }
    // Fourteen rings leave 13 bands between them, each of 30 quads split into two triangles. With
    // the 60 cap triangles that makes 780 + 60 = 840, the count reserved above.
    for (uint32_t ring = 0; ring + 1 < R - 1; ++ring) {
        const uint32_t a = 1 + ring * S, b = a + S;
        for (uint32_t j = 0; j < S; ++j) {
            const uint32_t next = (j + 1) % S;
            sphereIndices.insert(sphereIndices.end(), {a + j, a + next, b + next, a + j, b + next, b + j});
        }
    }
    // The last ring starts at 1 + 13 * 30 = 391. The bottom cap takes its neighbours in the
    // opposite order to the top one, which keeps its faces pointing outwards. Starting at j + 1
    // only shifts which triangle comes first.
    const uint32_t bottom = kSphereVertices - 1, last = 1 + (R - 2) * S;
    for (uint32_t j = 0; j < S; ++j)
        sphereIndices.insert(sphereIndices.end(), {bottom, last + (j + 1) % S, last + (j + 2) % S});
    sphereIndexBuffer.Release();
    const bool indices =
        sphereIndexBuffer.Create(static_cast<uint32_t>(sphereIndices.size() * sizeof(uint32_t)),
                                 sphereIndices.data(), GL_UNSIGNED_INT);

    faceSize = kFaceSize;
    stripTarget = std::make_unique<RenderTarget>();
    const bool strip =
        stripTarget->Create(static_cast<uint32_t>(6 * faceSize), static_cast<uint32_t>(faceSize),
                            TextureFormat::NONE, false, false, 16, 0);

    bool pool = true;
    // Starts from the current pool size, so only missing read-backs are added. The first failure
    // ends the filling, and the failed read-back is not pooled.
    for (size_t i = readbacks.size(); i < poolCapacity; ++i) {
        SharedRef<TextureReadback> readback;
        if (!CreateReadback(readback)) {
            pool = false;
            break;
        }
        readbacks.push_back(std::move(readback));
    }
    return vertices && indices && strip && pool;
}

// `out` is replaced even when creation fails; it then holds a read-back whose targets have been
// released, so callers must go by the return value.
bool CaptureResources::CreateReadback(SharedRef<TextureReadback>& out) {
    out = MakeShared<TextureReadback>();
    TextureReadback& readback = *out;
    const int32_t w = 6 * faceSize, h = faceSize;
    readback.Init(1, w, h, TextureFormat::RGBA8);
    // The loop binds each slot's framebuffer to attach to it; the caller's binding is remembered
    // here and put back after each slot, before a failed check can leave the loop.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    bool ok = true;
    // A texture the CPU reads in place is laid out linearly.
    const GlDevice* device = GlDevice::Get();
    const bool mappable = device != nullptr && device->hasIntelMapTexture;
    for (SharedRef<RenderTarget>& slot : readback.targets) {
        slot = MakeShared<RenderTarget>();
        // Persistent: a strip fills over six frames, and a target bound in a
        // frame is otherwise discarded at its end.
        if (!slot->CreateColourOnly(static_cast<uint32_t>(w), static_cast<uint32_t>(h), TextureFormat::RGBA8,
                                    false, mappable, kRenderTargetPersistent)) {
            ok = false;
            break;
        }
        // The faces draw with the strip's depth; the colour is the slot's own.
        if (stripTarget != nullptr) {
            // Depth may be held as a texture or a renderbuffer, so each attachment is made only if
            // the strip target has it. Completeness is checked after all of them, since they must
            // fit the slot's colour.
            glBindFramebuffer(GL_FRAMEBUFFER, slot->framebuffer);
            if (stripTarget->depthTexture != nullptr)
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                                       stripTarget->depthTexture->Name(), 0);
            if (stripTarget->depthRenderbuffer != 0)
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                          stripTarget->depthRenderbuffer);
            if (stripTarget->stencilRenderbuffer != 0)
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                          stripTarget->stencilRenderbuffer);
            // Never cleared, the shared depth would keep the first face's
            // values and every later face would fail its depth test.
            if (stripTarget->depthTexture != nullptr || stripTarget->depthRenderbuffer != 0)
                slot->sharedDepthClear |= kClearDepth;
            if (stripTarget->stencilRenderbuffer != 0) slot->sharedDepthClear |= kClearStencil;
            ok = RenderTarget::CheckComplete();
            glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
            if (!ok) break;
        }
    }
    // Mapping waits until every slot has succeeded. A failure in any step, mapping included,
    // releases all the targets, so no half-built read-back remains.
    if (ok) ok = readback.MapSlots();
    if (!ok) readback.ReleaseTargets();
    return ok;
}

void CaptureResources::ReleaseGpuResources() {
    stripTarget.reset();
    sphereIndexBuffer.Release();
    sphereIndexBuffer.indexType = -1;
    sphereVertexBuffer.Delete(GL_ARRAY_BUFFER);
    sphereVertexBuffer.size = sphereVertexBuffer.capacity = 0;
    if (layoutRegistered_) RemoveVertexLayout(sphereLayout);
    // Cleared so that the destructor does not remove the layout a second time and a later Setup
    // can register it again.
    layoutRegistered_ = false;
    while (!readbacks.empty()) {
        // Targets are released explicitly because dropping the pool's reference would not free
        // them while another holder remains. Emptying the pool also makes the next Setup rebuild
        // all of it.
        if (readbacks.back()) readbacks.back()->ReleaseTargets();
        readbacks.pop_back();
    }
}

void CaptureResources::OnContextEvent(int32_t code) {
    if (code == kGlContextLost)
        ReleaseGpuResources();
    else if (code == kGlContextRestored)
        Setup(registerLayout_);
}

}  // namespace kel
