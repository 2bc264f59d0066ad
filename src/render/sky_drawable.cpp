// The sky: its draw context's quad, the skybox drawable's cross-fade and
// queueing, and the sky item's draw. See sky_drawable.h.
#include "render/sky_drawable.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/uniform_name.h"
#include "gl/frame_step.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"

namespace kel {

namespace {

const UniformName kProjectionMatrix("uProjectionMatrix");
const UniformName kUseFirst("uSkyBoxUseFirst");
const UniformName kUseSecond("uSkyBoxUseSecond");
const UniformName kMap1("uSkyBoxMap1");
const UniformName kMap2("uSkyBoxMap2");
const UniformName kInterpolant("uSkyBoxInterpolant");
const UniformName kExposure("uExposure");

// Units of the two cube maps, above those the feature blocks take.
constexpr int32_t kCubeUnitA = 10;
constexpr int32_t kCubeUnitB = 11;

// The constructor and SubmitDraws both take the layout from here, so the vertex buffer and the sky
// program are built for the same attributes.
const VertexLayout& SkyLayout() {
    return WorldVertexLayouts::Shared().sky;
}

// Creates the context on first use; the renderer's slot owns it from then on. The downcast holds
// only while nothing but a SkyDrawContext is put in the Sky slot.
SkyDrawContext* ContextOf(Renderer& renderer) {
    auto& slot = renderer.drawContexts[static_cast<int>(DrawContextKind::Sky)];
    if (!slot) slot = std::make_unique<SkyDrawContext>();
    return static_cast<SkyDrawContext*>(slot.get());
}

}  // namespace

SkyDrawContext::SkyDrawContext() : GlResource(1) {
    // Ensure passes the vertex array a pointer to this member, so it has to be filled before the
    // first Ensure.
    layout = SkyLayout();
    depthState.depthWrite = false;
    depthState.depthFunc = GL_LEQUAL;
}

SkyDrawContext::~SkyDrawContext() {
    Release();
}

// A live vertex buffer stands for the whole set of GL objects. The buffer starts as 32 zero floats
// (128 bytes, kQuadBytes), and BuildQuad overwrites all of it before each draw.
bool SkyDrawContext::Ensure() {
    if (vertices.Live()) return true;
    float zero[32] = {};
    if (!vertices.Create(kQuadBytes, zero)) return false;
    vertexArray.Create();
    vertexArray.SetupSingleStream(&layout, &vertices);
    return true;
}

// Reached from the destructor, ReleaseGlObjects and a lost context, so it can run more than once
// on one object.
void SkyDrawContext::Release() {
    vertexArray.Release();
    vertices.Release();
}

// Maps pixels to clip space with the origin at the bottom left. For a width of 800, x = 0 gives -1
// and x = 800 gives 800 * 2/800 - 1 = 1. A zero size counts as 1 to avoid dividing by zero.
void SkyDrawContext::QuadProjection(Matrix4& out, uint32_t width, uint32_t height) {
    out = Matrix4::Identity;
    out.m[0] = 2.0f / static_cast<float>(std::max(width, 1u));
    out.m[5] = 2.0f / static_cast<float>(std::max(height, 1u));
    out.m[10] = 1.0f;
    out.m[12] = -1.0f;
    out.m[13] = -1.0f;
}

// Each corner is the meeting point of three frustum planes. `frustum` has to belong to the same
// view and projection, as the near corners come from the matrices and the far ones from it.
void SkyDrawContext::QuadVertices(float out[32], const Matrix4& view, const Matrix4& projection,
                                  const Frustum& frustum, const float eye[3], uint32_t width,
                                  uint32_t height) {
    // The view's turn alone: its corners are directions from the eye.
    Matrix4 rotation = view;
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
    Frustum turned;
    Frustum::SetFromMatrices(turned, rotation, projection);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Top-left, top-right, bottom-left, bottom-right; planes 0 right, 1 left,
    // 2 bottom, 3 top, 4 far, 5 near.
    const float pixel[4][2] = {{0.0f, h}, {w, h}, {0.0f, 0.0f}, {w, 0.0f}};
    // Read together by corner: corner 0 (top-left) takes planes 3 and 1, corner 3 (bottom-right)
    // planes 2 and 0.
    const int vertical[4] = {3, 3, 2, 2};
    const int horizontal[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        // Eight floats a vertex, so corner 2 starts at out[16]: two for the pixel, three for the
        // near direction, three for the far offset.
        float* v = out + 8 * i;
        v[0] = pixel[i][0];
        v[1] = pixel[i][1];
        float nearCorner[3];
        Plane::IntersectThree(turned.planes[5], turned.planes[vertical[i]], turned.planes[horizontal[i]],
                       nearCorner);
        // With the translation removed the eye is at the origin, so the corner itself is the
        // direction. It is not normalised, and only its z is negated; the far offset below keeps
        // its sign.
        v[2] = nearCorner[0];
        v[3] = nearCorner[1];
        v[4] = -nearCorner[2];
        float farCorner[3];
        Plane::IntersectThree(frustum.planes[4], frustum.planes[vertical[i]], frustum.planes[horizontal[i]],
                       farCorner);
        // This frustum still includes the camera's position, so the eye is subtracted to leave an
        // offset in world axes.
        v[5] = farCorner[0] - eye[0];
        v[6] = farCorner[1] - eye[1];
        v[7] = farCorner[2] - eye[2];
    }
}

bool SkyDrawContext::BuildQuad(const RenderList& list, uint32_t width, uint32_t height) {
    if (!Ensure()) return false;
    QuadProjection(quadProjection, width, height);
    // The water reflection set-up would copy its projection in; the list's is
    // the same for the main view.
    projection = list.camera.projection;
    float quad[32];
    const float eye[3] = {list.camera.eye.x, list.camera.eye.y, list.camera.eye.z};
    QuadVertices(quad, list.camera.view, projection, list.frustum, eye, width, height);
    return vertices.UpdateAll(GL_ARRAY_BUFFER, kQuadBytes, quad);
}

// Sorts by ascending key: keys {7, -1, 3} give meshes 1, 2, 0, so meshes without a material record
// come first. Meshes with equal keys have no guaranteed order.
void MeshDrawOrder::Build(const std::vector<int32_t>& keys) {
    const size_t n = keys.size();
    if (n != entries.size()) entries.assign(n, Entry{});
    if (n == 0) return;
    // Mesh indices are 8-bit: only the first n mod 256 entries are filled.
    for (size_t i = 0; i < n % 256; ++i) {
        entries[i].mesh = static_cast<uint8_t>(i);
        entries[i].key = keys[i];
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

// A window from 1000 to 3000 gives 0.25 at 1500. `now` must not be before `start`, as the
// subtraction is unsigned. A closed window gives 0, which shows A in full.
float SkyCrossFade::Progress(uint64_t now) const {
    if (start == end) return 0.0f;
    if (now >= end) return 1.0f;
    return static_cast<float>(now - start) / static_cast<float>(end - start);
}

SkyboxDrawable::SkyboxDrawable() = default;

SkyboxDrawable::~SkyboxDrawable() = default;

// A model in either slot gives 1, and so does a running fade with at most one cube map, where the
// sky fades to or from nothing. A fade between two cube maps, or a cube map at rest, gives 8.
uint8_t SkyboxDrawable::LayerAt(uint64_t now) const {
    if (modelA || modelB) return 1;
    const bool window = fade.start != fade.end;
    const int cubes = (cubeA ? 1 : 0) + (cubeB ? 1 : 0);
    if (window && (now >= fade.end || fade.Progress(now) > 0.0f) && cubes <= 1) return 1;
    return 8;
}

// `a` is the duration and `b` the current time, both in ms. A change during a fade moves the
// window so that the progress carries on without a jump where the model is already one of the two
// shown.
void SkyboxDrawable::SetModel(const SharedRef<SkyModel>& m, uint64_t a, uint64_t b) {
    requestedModel = -1;
    requestedDuration = 0;
    if (a == 0) {
        modelA = m;
        modelB.Reset();
        fade.start = fade.end = 0;
    } else if (m.Get() == modelB.Get()) {
        // Also taken when both the new model and B are null: A then fades out to nothing, and Step
        // empties its slot at the end.
        if (fade.start == fade.end) {
            fade.setTime = b;
            fade.start = b;
            fade.end = b + a;
        } else if (b >= fade.end) {
            fade.setTime = b;
            fade.start = b - a;
            fade.end = b;
        } else {
            const double x = static_cast<double>(b - fade.start) / static_cast<double>(fade.end - fade.start);
            fade.setTime = b;
            if (x > 0.0) {
                // Keeps the fraction reached while changing the length. Window 1000 to 2000 at
                // 1500 is half done; a new duration of 400 gives 1300 to 1700, still half done at
                // 1500.
                fade.start = b - static_cast<uint64_t>(static_cast<double>(a) * x);
                fade.end = fade.start + a;
            } else {
                fade.start = b;
                fade.end = b + a;
            }
        }
    } else {
        // `x` is the share of the new model already on screen. It stays 0 unless the fade is being
        // turned back towards A.
        double x = 0.0;
        if (modelB) {
            if (m.Get() == modelA.Get()) {
                if (fade.start == fade.end)
                    x = 1.0;
                else if (b < fade.end)
                    x = 1.0 -
                        static_cast<double>(b - fade.start) / static_cast<double>(fade.end - fade.start);
            }
            // The model that was coming in becomes the one going out. Turning back at progress
            // 0.25 gives x = 0.75, the weight the old A had, so the picture does not jump.
            modelA = modelB;
        }
        modelB = m;
        fade.setTime = b;
        if (x > 0.0) {
            fade.start = b - static_cast<uint64_t>(static_cast<double>(a) * x);
            fade.end = fade.start + a;
        } else {
            fade.start = b;
            fade.end = b + a;
        }
    }
    // The models may have changed slots above, so both orders are rebuilt to match the slot they
    // are drawn from.
    if (modelA) orderA.Build(modelA->meshKeys);
    if (modelB) orderB.Build(modelB->meshKeys);
}

// Completing the fade does not change the picture: B at progress 1 looks the same as A at progress
// 0. Cube maps and models share the one window, so both move together, and an empty B leaves A
// empty.
void SkyboxDrawable::Step(uint64_t now) {
    fade.setTime = now;
    if (fade.end == 0 || fade.end > now) return;
    fade.start = fade.end = 0;
    cubeA = cubeB;
    cubeB.Reset();
    modelA = modelB;
    modelB.Reset();
    if (modelA) orderA.Build(modelA->meshKeys);
}

void SkyboxDrawable::SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                                 RenderFeatureSet& features) {
    if (viewMask == 0 || !features.Enabled(25) || !renderer.programs) return;
    const SharedRef<Texture> a = cubeA;
    const SharedRef<Texture> b = cubeB;
    if (!a && !b && !modelA && !modelB) return;
    const uint64_t now = FrameClock::Instance().currentMs;
    const float p = fade.Progress(now);
    if (modelA) modelA->PreparePrograms(renderer, list, features, exposure);
    if (modelB) modelB->PreparePrograms(renderer, list, features, exposure);
    const uint64_t layer = LayerAt(now);
    for (RenderPass* pass : list.passes) {
        const int32_t row = pass->id;
        if (row != 1 && row != 3) continue;
        ProgramRequest& request = programs.ForPass(row);
        request.requested = ShaderFeatureBits{};
        if (features.Enabled(42)) request.requested.Set(27);
        // Also set with no fade running, since the progress is then 0; only a finished fade that
        // Step has not yet closed leaves it out.
        if (p < 1.0f) request.requested.Set(69);
        request.SetEffectiveKey(features);
        request.PreRender(features, *renderer.programs, kProgramSkyBox, SkyLayout(), -1, 3);
        DrawItemRef item = SkyDrawItem::Make();
        auto* sky = static_cast<SkyDrawItem*>(item.Get());
        sky->flags = submitterFlags | kSubmitterNeverCull;
        const uint64_t program = request.entry ? static_cast<uint16_t>(request.entry->id) : 0;
        // Layer in the top byte, 255 in bits 16 to 23, program id in the low 16 bits: layer 8 with
        // program 5 gives 0x0800000000FF0005. The 16-bit cast above keeps the id out of the other
        // fields.
        const uint64_t key = layer << 56 | uint64_t{255} << 16 | program;
        // A plain pointer, so the drawable has to outlive the queued item.
        sky->drawable = this;
        sky->identifier = identifier;
        sky->progress = fade.Progress(FrameClock::Instance().currentMs);
        queue.Push(key, item, this, 3, row);
    }
}

// The result points to a SkyDrawContext, which has two bases; cast it back to that type and not to
// either base.
void* SkyDrawItem::GetDrawContext(Renderer& renderer) {
    return ContextOf(renderer);
}

void SkyDrawItem::Draw(Renderer& renderer, const RenderList& list, int32_t row, RenderFeatureSet& features) {
    GlDevice* device = GlDevice::Get();
    if (drawable == nullptr || device == nullptr || !device->mainContext || row < 0 ||
        row >= PassDrawStates::kPassCount)
        return;
    GlContext& context = *device->mainContext;
    SkyDrawContext& sky = *ContextOf(renderer);
    RenderStateScope states(context);
    context.ApplyDepthStencilState(sky.depthState);
    // The models first, A fading out as B fades in.
    const SharedRef<SkyModel> a = drawable->modelA;
    const SharedRef<SkyModel> b = drawable->modelB;
    if (a && a->Loaded()) {
        // Zero is full strength and -1 is gone. At progress 0.25, A gets -0.25 and B gets -0.75.
        const float fadeA[3] = {0.0f, -progress, -progress};
        a->DrawImmediate(renderer, list, row, features, fadeA, drawable->orderA);
        // Set again after each model, so that what follows does not depend on the depth state the
        // model's draw left behind.
        context.ApplyDepthStencilState(sky.depthState);
    }
    if (b && b->Loaded()) {
        const float fadeB[3] = {0.0f, progress - 1.0f, progress - 1.0f};
        b->DrawImmediate(renderer, list, row, features, fadeB, drawable->orderB);
        context.ApplyDepthStencilState(sky.depthState);
    }
    // Filled by SubmitDraws for the same row, so queueing has to come first. Without a program or
    // a cube map the models above are still drawn.
    const ProgramRequest& request = drawable->programs.requests[row];
    ShaderProgram* program = request.Program();
    if ((!drawable->cubeA && !drawable->cubeB) || program == nullptr) return;
    context.UseProgram(program);
    uint32_t width = static_cast<uint32_t>(context.width);
    uint32_t height = static_cast<uint32_t>(context.height);
    // The quad is laid out in pixels of the surface drawn to: the first colour texture when the
    // list has one, else the context's own size.
    if (list.target != nullptr && !list.target->colourTextures.Empty()) {
        width = list.target->colourTextures[0]->desc.width;
        height = list.target->colourTextures[0]->desc.height;
    }
    if (!sky.BuildQuad(list, width, height)) return;
    features.BindUniformBlock(context, *program, request.effective);
    program->SetUniformMatrix4(kProjectionMatrix, sky.quadProjection.m, true);
    // An absent cube map is switched off in the shader and its unit is left unbound, so one map
    // alone can fade in or out.
    program->SetUniform1i(kUseFirst, drawable->cubeA ? 1 : 0);
    if (drawable->cubeA)
        context.BindTextureUnit(kCubeUnitA - 1, BoundTexture{drawable->cubeA->Name(), GL_TEXTURE_CUBE_MAP},
                                program->GetUniformLocation(kMap1));
    program->SetUniform1i(kUseSecond, drawable->cubeB ? 1 : 0);
    if (drawable->cubeB)
        context.BindTextureUnit(kCubeUnitB - 1, BoundTexture{drawable->cubeB->Name(), GL_TEXTURE_CUBE_MAP},
                                program->GetUniformLocation(kMap2));
    // The progress stored at queueing, the same value the models above were faded with.
    program->SetUniform1f(kInterpolant, progress);
    program->SetUniform1f(kExposure, drawable->exposure);
    context.BindVertexArray(&sky.vertexArray);
    // The quad winds as the full-screen quads do, not as the world's faces
    // that the pass culls for.
    const RasterState passRaster = context.stateCache ? context.stateCache->raster : RasterState();
    context.ApplyRasterState(RasterState());
    context.DrawFullScreenQuad();
    // Puts the pass's culling back for the items drawn after the sky.
    context.ApplyRasterState(passRaster);
    context.ResetVertexArray();
}

}  // namespace kel
