// The water drawable: its buffers, its per-view submission and its draw.
#include "scene_draw/water_body_drawable.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <utility>

#include "asset/texture/texture_atlas_set.h"
#include "asset/texture/texture_cache.h"
#include "asset/texture/texture_kind.h"
#include "core/memory/shared_block.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/device/uniform_name.h"
#include "render/draw_execution.h"
#include "render/feature_handlers.h"
#include "render/passes/pass_states.h"
#include "render/passes/render_pass.h"
#include "render/pending_draw_contexts.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"
#include "render/terrain_drawable.h"
#include "shader/shader_source.h"

namespace kel {

namespace {

using WaterBodyDrawablePool = SharedObjectPool<WaterBodyDrawable, 32>;

// These numbers serve two ways: as bits in a drawable's requested features and as indices into the
// view's feature set, so both must keep the same numbering.
constexpr int32_t kFeatureWaterNormalMaps = 80;
constexpr int32_t kFeatureWaterDiffuseMaps = 81;
constexpr int32_t kFeatureWaterFoamMap = 82;
constexpr int32_t kFeatureSkyboxVisible = 70;
constexpr int32_t kFeatureWaterParameters = 79;
constexpr int32_t kFeatureCausticsCompute = 39;
constexpr int32_t kFeatureCausticsStencil = 40;

const UniformName kModelMatrix("uModelMatrix");
// The order must match the texture ids and handles: 0 and 1 are the flows, 2 the foam, 3 the mask.
// Draw pairs name, handle and unit by the same index.
const UniformName kTextureNames[4] = {UniformName("uWaterTextureFlow1"), UniformName("uWaterTextureFlow2"),
                                      UniformName("uWaterTextureFoam"), UniformName("uWaterTextureMask")};

// Turning a bit off needs the reassignment, because WithoutFeature hands back the changed set.
void SetBit(ShaderFeatureBits& bits, int32_t bit, bool on) {
    if (on)
        bits.Set(bit);
    else
        bits = WithoutFeature(bits, bit);
}

// The number goes into the sort key, which takes it as 16 bits; a request without a program entry
// counts as 0.
uint16_t ProgramNumber(const ProgramRequest& request) {
    return request.entry ? static_cast<uint16_t>(request.entry->id) : 0;
}

// What the water asks of the view in a pass: its view transforms, the sun
// through its shadows and their quality, the fog or scattering, its own
// parameters, the clip plane, and the reflection map with the viewport
// scale that finds its texel; the main pass also the refraction map, the
// caustics pass its two variants and nothing it cannot read from above.
// The world keeps CAUSTICS_COMPUTE on all along, so a pass that asked for
// it outside the caustics runs would draw the count program.
ShaderFeatureBits DefaultWaterFeatures(int32_t pass) {
    if (pass == kPassCaustics)
        return ShaderFeaturesFromIndices({65, 27, 22, 42, 47, 72, 79, 85, kFeatureGlobalEnvironmentMapping,
                                          kFeatureCausticsCompute, kFeatureCausticsStencil});
    ShaderFeatureBits bits = ShaderFeaturesFromIndices(
        {65, 27, 28, 30, 31, 32, 33, 34, 22, 42, 47, 72, 79, 85, 86, kFeatureGlobalEnvironmentMapping});
    if (pass == kPassMainColour) bits.Set(kFeatureRefraction);
    return bits;
}

}  // namespace

// Bc3 wins where the device has both formats. With compression not allowed, or neither format
// present, the result is Rgba8.
uint32_t WaterTextures::Flags(bool dxt, bool etc2, bool compressionAllowed) {
    if (compressionAllowed && dxt) return TextureFlags::Bc3;
    if (compressionAllowed && etc2) return TextureFlags::Etc2;
    return TextureFlags::Rgba8;
}

// At shader tier 2 or below nothing is loaded and the answer is true, so the water is drawn with
// empty handles, which Draw skips. Above that, the answer stays false until each id that is not
// negative has its handle.
bool WaterTextures::Request(TextureCache* cache, int32_t shaderTier, bool compressionAllowed) {
    if (shaderTier <= 2) return true;
    const GlDevice* device = GlDevice::Get();
    const uint32_t flags = Flags(device != nullptr && device->hasDxtCompression,
                                 device != nullptr && device->hasEtc2Compression, compressionAllowed);
    bool ready = true;
    for (int32_t i = 0; i < 4; ++i) {
        // A negative id means no texture in that slot and does not hold the water back: with ids
        // 12, -1, 40, -1 only slots 0 and 2 have to arrive.
        if (ids[i] < 0) continue;
        // The foam and the mask are asked for as sRGB, the flows as they are.
        if (!handles[i] && cache != nullptr)
            handles[i] = cache->Get(TextureKind::Plain, ids[i], i < 2 ? flags : flags | TextureFlags::Srgb,
                                    true, false);
        // The loop goes on after a miss, so the remaining textures are requested in the same call
        // and not one per frame.
        if (!handles[i]) ready = false;
    }
    return ready;
}

WaterBodyDrawable::~WaterBodyDrawable() {
    OnDeviceEvent(0);
}

// Mode 0 releases the GL objects; another mode creates them when they are absent. The vertices and
// indices stay in memory either way, so the buffers can be built again after a release.
void WaterBodyDrawable::OnDeviceEvent(int32_t mode) {
    if (mode == 0) {
        vertexArray.Release();
        indexBuffer.Release();
        vertexBuffer.Release();
        return;
    }
    // Makes repeated calls cheap: SubmitDraws calls this on every submission, and once the buffers
    // exist it ends here.
    if (HasGpuData() || indices.empty() || vertices.empty()) return;
    // Without a current context GL calls have no target, and GLEW leaves its function pointers
    // null until it has been initialised.
    if (SDL_GL_GetCurrentContext() == nullptr || glGenBuffers == nullptr) return;
    // A failed buffer stays at size 0 and the water draws nothing.
    if (!indexBuffer.Create(static_cast<uint32_t>(indices.size() * sizeof(uint16_t)), indices.data(),
                            GL_UNSIGNED_SHORT) ||
        !vertexBuffer.Create(static_cast<uint32_t>(vertices.size()), vertices.data()) ||
        !vertexArray.Create()) {
        // All or nothing: whichever part failed, the parts already made are released too, so a
        // later call starts from an empty state.
        OnDeviceEvent(0);
        return;
    }
    // SubmitDraws prepares its programs with this same layout; the two have to stay the same or
    // the shader would read the wrong attributes.
    vertexArray.SetupSingleStream(&WorldVertexLayouts::Shared().water, &vertexBuffer);
    vertexArray.AttachIndexBuffer(&indexBuffer);
}

BoundingBox WaterBodyDrawable::WorldBox() const {
    // Transforms a copy, so the stored local bounds do not pick up the transform again on each
    // call.
    BoundingBox box = bounds;
    box.min[3] = 0.0f;
    box.radius = -1.0f;
    // The pointer is read as the sixteen floats of a matrix on every call, so a change made by its
    // owner shows in the next box. Null stands for no transform.
    const Matrix4& m =
        transform != nullptr ? *reinterpret_cast<const Matrix4*>(transform) : Matrix4::Identity;
    BoundingBox::Transform(box, m);
    return box;
}

void WaterBodyDrawable::PrepareFeatures(ShaderFeatureBits& bits, const RenderFeatureSet& features) const {
    // The cast gives null both for an empty handler slot and for a handler of another type, and
    // the test below allows for that.
    const auto* reflection =
        dynamic_cast<const ReflectionBinding*>(features.handlers[kFeatureReflection].get());
    // The environment map is needed wherever the reflection does not cover the water in full. With
    // reflection on and the skybox feature off, a contribution of 0.6 turns it on and 1.0 leaves
    // it off.
    const bool mapped = (reflection != nullptr && reflection->contribution < 1.0f) ||
                        !features.Enabled(kFeatureReflection) || features.Enabled(kFeatureSkyboxVisible);
    SetBit(bits, kFeatureGlobalEnvironmentMapping, mapped);
    // One flow texture is enough to ask for normal maps.
    SetBit(bits, kFeatureWaterNormalMaps, textures.ids[0] >= 0 || textures.ids[1] >= 0);
    SetBit(bits, kFeatureWaterDiffuseMaps, false);
    SetBit(bits, kFeatureWaterFoamMap, textures.ids[2] >= 0);
}

// Queues one draw item for each pass of the list that can show water, which are the ids 1, 3, 4
// and 6. Features, program and sort key are settled here; Draw later looks up the same request
// again by its row.
void WaterBodyDrawable::SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                                    RenderFeatureSet& features) {
    if (TriangleCount() == 0 || viewMask == 0 || !renderer.programs) return;
    const GlDevice* device = GlDevice::Get();
    const bool compression = renderer.atlases != nullptr && renderer.atlases->textureCompression;
    if (!textures.Request(renderer.textureCache.get(), device != nullptr ? device->shaderLevel : 1,
                          compression))
        return;
    // The buffers are made at the first submission that gets this far, not when the drawable is
    // built, since a GL context is needed by then.
    OnDeviceEvent(1);
    if (!HasGpuData()) return;

    const BoundingBox world = WorldBox();
    Bounds box;
    // Turns the minimum and maximum into centre and half extents: 2 and 10 on an axis become 6 and
    // 4. The world box is already aligned to the axes, hence the identity axes below.
    box.centre = Vec3f{(world.min[0] + world.max[0]) * 0.5f, (world.min[1] + world.max[1]) * 0.5f,
                       (world.min[2] + world.max[2]) * 0.5f};
    box.halfExtents = Vec3f{(world.max[0] - world.min[0]) * 0.5f, (world.max[1] - world.min[1]) * 0.5f,
                            (world.max[2] - world.min[2]) * 0.5f};
    box.axes = Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // The depth of the box centre along the view, never behind the camera.
    // Views look along +z; a wrong sign puts every water at 0, and equal
    // keys draw in the scene walk's order, which changes as squares rebuild.
    const float* v = list.camera.view.m;
    // A centre behind the camera is clamped, so a view depth of -100 sorts as 0.
    const float depth =
        std::max(0.0f, box.centre.x * v[2] + box.centre.y * v[6] + box.centre.z * v[10] + v[14]);

    Matrix4 itemTransform =
        transform != nullptr ? *reinterpret_cast<const Matrix4*>(transform) : Matrix4::Identity;
    // The shift goes into the drawn matrix alone; the box and the depth above were worked out
    // without it.
    itemTransform.m[12] += 16383.0f;
    itemTransform.m[14] += 16383.0f;
    const VertexLayout& layout = WorldVertexLayouts::Shared().water;

    for (RenderPass* pass : list.passes) {
        const int32_t kind = pass->id;
        int32_t row = 0, subList = 3;
        // The clamp keeps the lookup in range even for a pass id that the switch then skips.
        ProgramRequest& request = kind == 6
                                      ? CausticsRequest(features)
                                      : programs.ForPass(std::clamp(kind, 0, PassDrawStates::kPassCount - 1));
        switch (kind) {
            case 1:
                // Two zero words mean that the set has not been filled yet. A set filled
                // beforehand is kept, so the defaults do not overwrite it.
                if (reflectionFeatures.words[0] == 0 && reflectionFeatures.words[1] == 0)
                    reflectionFeatures = DefaultWaterFeatures(1);
                // The request gets a copy, and PrepareFeatures adjusts that copy to this view
                // while the stored set stays as it was.
                request.requested = reflectionFeatures;
                PrepareFeatures(request.requested, features);
                row = 5;
                break;
            case 3:
            case 6:
                if (passFeatures[kind].words[0] == 0 && passFeatures[kind].words[1] == 0)
                    passFeatures[kind] = DefaultWaterFeatures(kind);
                request.requested = passFeatures[kind];
                PrepareFeatures(request.requested, features);
                row = kind;
                // The refracting sub-list draws after the scene's copy and
                // unblended: only water whose program refracts goes there.
                subList = kind == 3 && request.requested.Has(kFeatureRefraction) &&
                                  features.Enabled(kFeatureRefraction)
                              ? 4
                              : 3;
                break;
            case 4:
                if (passFeatures[4].words[0] == 0 && passFeatures[4].words[1] == 0)
                    passFeatures[4] = DefaultWaterFeatures(4);
                request.requested = passFeatures[4];
                // The map's view has no copy of its own scene to refract.
                request.requested = WithoutFeature(request.requested, kFeatureRefraction);
                row = 4;
                break;
            default:
                continue;
        }
        // The key has to be settled before the program is prepared. Draw reads the same effective
        // key to decide which uniforms and maps to set.
        request.SetEffectiveKey(features);
        request.PreRender(features, *renderer.programs, kProgramWater, layout, kind, 0);
        // Built after PreRender, so the program number in it is that of the request as prepared
        // for this pass.
        const uint64_t key =
            MakeSortKey(queue.SortModeOf(row, subList), kSortLayer, depth, 0, ProgramNumber(request));
        DrawItemRef item = WaterDrawItem::Make();
        auto* water = static_cast<WaterDrawItem*>(item.Get());
        water->box = box;
        water->viewDepth = depth;
        water->flags = submitterFlags;
        water->transform = itemTransform;
        // Lifts the item's own copy of the matrix, so the items of the other passes keep their
        // height.
        if (kind == 4) water->transform.m[13] += kMinimapLift;
        water->drawable = this;
        queue.Push(key, item, this, subList, row);
    }
}

// The caustics pass has two requests, and the stencil feature picks between them. Keeping them
// apart means that switching the feature does not overwrite the other variant's request.
ProgramRequest& WaterBodyDrawable::CausticsRequest(const RenderFeatureSet& features) {
    return features.Enabled(kFeatureCausticsStencil) ? causticsLight : programs.ForPass(6);
}

const ProgramRequest& WaterBodyDrawable::RequestForPass(int32_t pass,
                                                        const RenderFeatureSet& features) const {
    // Must choose exactly as CausticsRequest does; otherwise Draw would take a request that
    // SubmitDraws did not prepare. The index below is not checked here, so the caller has to pass
    // a pass in range, as Draw does.
    if (pass == 6 && features.Enabled(kFeatureCausticsStencil)) return causticsLight;
    return programs.requests[pass];
}

// Connects the water's program to the caustics map, by the handler's own binding for the stencil
// variant and as a writable image for the other. False means that nothing was bound and the draw
// must be dropped.
bool WaterDrawItem::BindCausticsMap(ShaderProgram& program, bool stencil, RenderFeatureSet& features) {
    auto* caustics = features.handlers[kFeatureCaustics]
                         ? dynamic_cast<CausticsEffect*>(features.handlers[kFeatureCaustics].get())
                         : nullptr;
    // The caustics pass runs only once its map is made; without one the
    // water has nothing to write into or read from.
    if (caustics == nullptr || caustics->causticsMap.name == 0) return false;
    // Used without a null check, because Draw has already made sure of the device and its main
    // context.
    GlDevice* device = GlDevice::Get();
    if (stencil) return caustics->Bind(*device->mainContext, program);
    // The shader accumulates into the map itself, in the map's own format;
    // the sizes and the plane come with the handler's uniforms.
    GLint format = 0;
    glGetTextureLevelParameteriv(caustics->causticsMap.name, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // Bound for reading and writing, since accumulating needs the value already in the texel.
    glBindImageTexture(0, caustics->causticsMap.name, 0, GL_FALSE, 0, GL_READ_WRITE,
                       static_cast<GLenum>(format));
    caustics->SetUniforms(program);
    return true;
}

// The renderer keeps ownership. The result can be null; Draw then leaves the water's textures
// unbound and its counter alone, but still draws.
void* WaterDrawItem::GetDrawContext(Renderer& renderer) {
    return renderer.drawContexts[static_cast<int>(DrawContextKind::Water)].get();
}

void WaterDrawItem::Draw(Renderer& renderer, const RenderList& list, int32_t row,
                         RenderFeatureSet& features) {
    GlDevice* device = GlDevice::Get();
    if (drawable == nullptr || device == nullptr || !device->mainContext || !drawable->HasGpuData()) return;
    // The reflection pass queues into row 5 with the program of pass 1.
    const int32_t pass = row == 5 ? 1 : row;
    // Rejects rows outside the table before the pass is used as an index into the requests.
    if (pass < 0 || pass >= PassDrawStates::kPassCount) return;
    GlContext& context = *device->mainContext;
    const ProgramRequest& request = drawable->RequestForPass(pass, features);
    // The scope has to live until the draw call is done, so it stays a local of the whole
    // function.
    ProgramDrawScope scope(context, request, features);
    ShaderProgram* program = scope.Program();
    if (program == nullptr) return;
    auto* water = static_cast<WaterDrawContext*>(GetDrawContext(renderer));
    const ShaderFeatureKey& key = request.effective;
    if (key.Has(kFeatureWaterParameters)) {
        const WaterDrawableParams& p = drawable->params;
        // Unpacks red, green and blue from bits 16, 8 and 0: 0x336699 becomes 0.2, 0.4, 0.6 with
        // alpha 1. A colour of 0 gives alpha 0, which lets the shader tell it from a colour that
        // was set.
        const float colour[4] = {static_cast<float>((p.colour >> 16) & 0xFF) / 255.0f,
                                 static_cast<float>((p.colour >> 8) & 0xFF) / 255.0f,
                                 static_cast<float>(p.colour & 0xFF) / 255.0f, p.colour != 0 ? 1.0f : 0.0f};
        program->SetUniform4fv(Uniforms::uWaterColour, colour);
        // A negative fade counts up towards 0: -1 gives a factor of 0, -0.25 gives 0.75, and from
        // 0 upwards the factor is 1.
        program->SetUniform4f(Uniforms::uWaterTickFadeFoamScaleFoamDepth, drawable->time,
                              drawable->fade < 0.0f ? drawable->fade + 1.0f : 1.0f, p.foamScale, p.foamDepth);
        program->SetUniform4f(Uniforms::uWaterFlowMeta, drawable->phase, 0.0f, 0.0f, 0.0f);
        program->SetUniform1f(Uniforms::uWaterExtinctionStrength, 0.0002f);
        if (water != nullptr)
            for (int32_t i = 0; i < 4; ++i) {
                const int32_t unit = water->units.units[i];
                const SharedRef<Texture>& texture = drawable->textures.handles[i];
                // Passes over slots with no texture, a texture without a GL name, or a sampler
                // that has no unit in this context.
                if (!texture || texture->Name() == 0 || unit < 0) continue;
                context.BindTextureUnit(unit, BoundTexture{texture->Name(), GL_TEXTURE_2D},
                                        program->GetUniformLocation(kTextureNames[i]));
            }
    }
    // Which maps the water may read: the refraction map's own drawing says none.
    const auto* refraction =
        features.handlers[kFeatureRefraction]
            ? dynamic_cast<const RefractionBinding*>(features.handlers[kFeatureRefraction].get())
            : nullptr;
    // Stands in when there is no refraction handler: all four flags are then on.
    static constexpr float kAllMaps[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    program->SetUniform4fv(Uniforms::uWaterFeatureFlags,
                           refraction != nullptr ? refraction->waterFeatureFlags : kAllMaps);
    if (pass == 6 && !BindCausticsMap(*program, key.Has(kFeatureCausticsStencil), features)) return;
    // This matrix already holds the shift and, for the minimap, the lift added in SubmitDraws.
    program->SetUniformMatrix4(kModelMatrix, transform.m, true);
    // Refracting water draws what lies under it itself, so it goes down
    // opaque; without the map it blends over the bed.
    if (pass != 5 && (key.Has(kFeatureRefraction) || pass == 4))
        PassStates::Apply(context, PassStates::BlendOff(), PassStates::RasterCullBack(list),
                          PassStates::DepthLessWrite());
    context.BindVertexArray(&drawable->vertexArray);
    // The null pointer is an offset of 0 into the index buffer attached to the vertex array, so
    // that array must be bound first. The count comes from the vector in memory, which therefore
    // has to keep its size after the upload.
    Gl().DrawElements(GL_TRIANGLES, static_cast<GLsizei>(drawable->indices.size()), GL_UNSIGNED_SHORT,
                      nullptr);
    context.drawCalls += 1;
    if (water != nullptr) ++water->draws;
    // The index buffer binding is part of a vertex array's state. Unbinding keeps later buffer
    // changes from altering this water's array.
    context.ResetVertexArray();
}

// Makes no GL calls itself; the buffers follow at submission. The vertices and indices are moved
// in, but the transform is kept as a bare pointer, so its owner must keep the matrix alive for as
// long as the drawable is used.
SharedRef<WaterBodyDrawable> MakeWaterBodyDrawable(Renderer*, std::vector<uint8_t> vertices,
                                                   std::vector<uint16_t> indices, const BoundingBox& bounds,
                                                   const WaterDrawableParams& params,
                                                   const float* transform) {
    SharedRef<WaterBodyDrawable> drawable = MakePooledShared<WaterBodyDrawablePool>();
    drawable->vertices = std::move(vertices);
    drawable->indices = std::move(indices);
    drawable->bounds = bounds;
    drawable->params = params;
    drawable->transform = transform;
    return drawable;
}

}  // namespace kel
