// Model::SubmitDraws: the queue entries of one model for one view.
#include "model/draw/model_draw_submission.h"

#include <algorithm>
#include <cmath>

#include "gl/frame_step.h"
#include "render/feature_handlers.h"
#include "render/passes/render_pass.h"
#include "render/point_light_lookup.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/view_uniform_blocks.h"
#include "model/draw/mesh_animation.h"
#include "model/draw/model_draw_item.h"
#include "model/draw/model_lod.h"
#include "model/model.h"

namespace kel {

namespace {

// Turns one model into queue entries for one view: for each billboard or mesh and each pass that
// takes it, it settles the feature bits, readies the program, builds a sort key and pushes a
// pooled draw item. The requested bits stay on the mesh's per-pass record between submits; the
// effective bits are those masked by the context and then adjusted for the pass. The items read
// the same records when they draw, so the effective bits have to be final before PreRender.
// Level-of-detail slots also live on the mesh and are refreshed during passes 2 and 3.
constexpr int32_t kSubListOpaque = 0;
constexpr int32_t kSubListBlend = 2;
constexpr int32_t kSubListRefraction = 5;

// Tests the enabled set, not the active set that ContextVolumetricTest reads.
bool Has(const RenderFeatureSet& set, int bit) {
    return set.enabled.Has(bit);
}

// A bit survives only if both sets have it. Bits set on the result afterwards are no longer
// limited by the context, and the pass code relies on that for bits such as 53, 55 and 56.
ShaderFeatureBits Masked(const ShaderFeatureBits& wanted, const RenderFeatureSet& context) {
    ShaderFeatureBits active;
    active.words[0] = wanted.words[0] & context.enabled.words[0];
    active.words[1] = wanted.words[1] & context.enabled.words[1];
    return active;
}

// The bit must be from 0 to 63, since a wider shift of a 64-bit value is undefined.
bool Flag(uint64_t flags, int bit) {
    return ((flags >> bit) & 1u) != 0;
}

// The renderer's own layout is used once it has elements; until then a layout built on first use
// stands in, so PreRender gets a usable one.
const VertexLayout& BillboardLayout(const Renderer& renderer) {
    static const VertexLayout fallback = WorldVertexLayouts::Build().model;
    return renderer.worldLayouts.model.ElementCount() > 0 ? renderer.worldLayouts.model : fallback;
}

// Number 0 means that the request has no program entry. Call it after PreRender, so that the sort
// key carries the entry the draw will use.
uint16_t ProgramNumber(const ProgramRequest& request) {
    return request.entry ? static_cast<uint16_t>(request.entry->id) : 0;
}

// This is the third row of a column-major view matrix applied to the point. With m[2] and m[6] at
// 0, m[10] at 1 and m[14] at 5, a point at z 10 has depth 15.
float ViewDepthOf(const Matrix4& view, const float p[3]) {
    return view.m[2] * p[0] + view.m[6] * p[1] + view.m[10] * p[2] + view.m[14];
}

// The world box of a model-space box, with what the keys and the LOD need.
struct WorldBox {
    BoundingBox box;
    float centre[3];
    // Can be negative when the box reaches behind the eye; SubmitDraws clamps it for the sort key,
    // while the level-of-detail choice takes it as it is.
    float nearestDepth;  // not clamped
    float squaredDistance;
    float radius;
};

// The box is transformed first, so centre, depth, distance and radius all describe the world box,
// not the tighter rotated one.
WorldBox MakeWorldBox(const BoundingBox& local, const Matrix4& model, const RenderList& list) {
    WorldBox w;
    w.box = local;
    BoundingBox::Transform(w.box, model);
    float nearest = 3.4028235e38f;
    for (uint32_t i = 0; i < 8; ++i) {
        float corner[3];
        BoundingBox::Corner(w.box, i, corner);
        nearest = std::min(nearest, ViewDepthOf(list.camera.view, corner));
    }
    w.nearestDepth = nearest;
    const float eye[3] = {list.camera.eye.x, list.camera.eye.y, list.camera.eye.z};
    float q = 0.0f;
    float half = 0.0f;
    for (int a = 0; a < 3; ++a) {
        w.centre[a] = 0.5f * (w.box.min[a] + w.box.max[a]);
        // Each axis takes the nearer face, even with the eye between the two. For a box from 2 to
        // 6, an eye at 0 adds 4, and an eye at 3 adds 1 rather than 0.
        const float nearer =
            std::fabs(w.box.min[a] - eye[a]) < std::fabs(w.box.max[a] - eye[a]) ? w.box.min[a] : w.box.max[a];
        q += (nearer - eye[a]) * (nearer - eye[a]);
        const float h = 0.5f * (w.box.max[a] - w.box.min[a]);
        half += h * h;
    }
    w.squaredDistance = q;
    // Half the box diagonal: half extents of 2, 3 and 6 give the square root of 49, which is 7.
    w.radius = std::sqrt(half);
    return w;
}

Bounds ItemBounds(const BoundingBox& box) {
    Bounds b;
    Bounds::FromBox(b, box.ToAxisBox());
    return b;
}

// Sets already marked ready are not asked again. A set without an atlas has nothing to wait for
// and becomes ready at once; the others wait until the atlas reports their requests settled.
void RefreshTextureSets(Model& model) {
    for (SharedRef<TextureSet>& set : model.materialList) {
        if (!set || set->ready != 0) continue;
        set->ready = !set->atlas ? 1 : (set->atlas->AreTexturesSettled(set->requests) ? 1 : 0);
    }
}

void UpdateLodSlots(ModelMesh& mesh, const WorldBox& w, const RenderList& list,
                    const RenderFeatureSet& context) {
    // Never below 0, even when the geometry counts no index lists, so the slots written from it
    // are not negative here.
    const int32_t maxLod = static_cast<int32_t>(std::max<uint32_t>(mesh.Geometry().indexListCount, 1)) - 1;
    // Without feature 76 each slot falls back to level 0, the first index list.
    if (!Has(context, 76)) {
        for (int32_t& slot : mesh.lodSlots) slot = std::min(maxLod, 0);
        return;
    }
    // Feature 78 sets slot 0 alone and leaves the others at their earlier values. With three index
    // lists the result is level 2, since 4 is past the end.
    if (Has(context, 78)) {
        mesh.lodSlots[0] = std::min(maxLod, 4);
        return;
    }
    // The screen size is the same for all three slots; only the slot number passed to
    // ComputeLodSlot differs.
    const float screen = LodScreenSize(list.camera.view, list.camera.projection, w.centre, w.radius);
    for (int32_t k = 0; k < 3; ++k)
        mesh.lodSlots[k] = ComputeLodSlot(k, w.nearestDepth, w.radius, screen, maxLod);
}

// Bits 55 and 56 (pass 0) or 56 alone (pass 2) and 61 on the active set.
void ApplyAlphaBits(ShaderFeatureBits& active, bool shadowPass, bool translucent, bool animates,
                    bool vertexGroups) {
    // Records whether the translucent branch has already set bit 61. If not, the bit follows the
    // vertex groups, so an opaque mesh with one group that merely recolours ends with 61 off.
    bool animation = false;
    if (translucent) {
        if (shadowPass) active.Set(55);
        active.Set(56);
        if (animates) {
            active.Set(61);
            animation = true;
        }
    } else {
        if (shadowPass) SetFeatureBit(active, 55, false);
        SetFeatureBit(active, 56, false);
    }
    if (!animation) SetFeatureBit(active, 61, vertexGroups);
}

}  // namespace

// The position is the matrix's translation column. Both submission and draw look the lights up
// this way, so a model moved in between may get other lights than the ones its feature bits were
// chosen for.
PointLightBinding* ModelPointLights(const Matrix4& modelMatrix) {
    PointLightLookup* lookup = PointLightLookup::Current();
    if (lookup == nullptr) return nullptr;
    const float position[3] = {modelMatrix.m[12], modelMatrix.m[13], modelMatrix.m[14]};
    return lookup->PointLightsAt(position);
}

// Bit 87 lives in word 1 at position 23. Clearing a bit outside the valid range does nothing,
// where the unchecked index would reach past the words.
void SetFeatureBit(ShaderFeatureBits& bits, int bit, bool on) {
    if (on)
        bits.Set(bit);
    else if (bit >= 0 && bit < kShaderFeatureCount)
        bits.words[bit / 64] &= ~(uint64_t{1} << (bit % 64));
}

uint64_t ModelSortKey(uint32_t sortMode, int32_t passId, float depth, uint8_t layer, uint16_t program) {
    // The marker sits in the queue's top byte: 2 is bit 57, 4 is bit 58.
    const uint8_t marker = passId == 4 ? 4 : 2;
    // Sort modes above 3 give the same key to every entry, so depth, layer and program play no
    // part in it.
    if (sortMode > 3) return 0;
    return MakeSortKey(sortMode, marker, depth, layer, program);
}

// A missing or different handler gives 0, which lets any mesh at a distance above zero pass the
// fog test in MeshMainFeatures.
float ContextFogStart(const RenderFeatureSet& context) {
    const UniformBlock* handler = context.handlers[kFeatureFogDistance].get();
    const auto* fog = dynamic_cast<const DistanceFog*>(handler);
    return fog != nullptr ? fog->data.fogParams[0] : 0.0f;
}

// A missing handler gives 0. Since the depth passed in is never negative, no mesh is then in
// shadow range, and bit 44 is the only way left to receive shadows.
float ContextShadowDistance(const RenderFeatureSet& context) {
    const UniformBlock* handler = context.handlers[kFeatureSunlightShadows].get();
    const auto* shadows = dynamic_cast<const SunlightShadows*>(handler);
    // The far end of the last cascade.
    return shadows != nullptr ? shadows->data.cascadeFrustumViewDepths[3] : 0.0f;
}

// True while the volumetric fog does not draw: its feature inactive, or the
// fog itself off at the frame's time.
bool ContextVolumetricTest(const RenderFeatureSet& context) {
    // The sense is inverted: callers negate the result to learn that the fog draws. An active
    // feature without a matching handler also counts as not drawing.
    if (!context.active.Has(kFeatureVolumetricScattering)) return true;
    const auto* fog =
        dynamic_cast<const VolumetricFogEffect*>(context.handlers[kFeatureVolumetricScattering].get());
    return fog == nullptr || fog->IsOff(context, FrameClock::Instance().currentMs);
}

// The requested set is changed in place and persists, so the conditional bits are written both
// ways and leave nothing stale from an earlier submit. Bits 53 to 56 are set after the mask,
// because they follow the mesh and not the context.
ShaderFeatureBits MeshMainFeatures(ShaderFeatureBits& wanted, const MeshMainInputs& in,
                                   const RenderFeatureSet& context) {
    SetFeatureBit(wanted, 24, Has(context, 24) && in.pointLights);
    SetFeatureBit(wanted, 46, Flag(in.renderFlags, 11));
    SetFeatureBit(wanted, 61, in.animates || in.vertexGroups);
    SetFeatureBit(wanted, 68, in.tinted);
    const bool refraction = Has(context, 87) && in.reflective;
    SetFeatureBit(wanted, 87, refraction);
    SetFeatureBit(wanted, 51, Flag(in.renderFlags, 0) || Flag(in.renderFlags, 5));
    // Squares are compared to avoid a root: with a fog start of 100, a squared distance of 12000
    // passes because it exceeds 10000. The mask below still drops bit 47 when the context lacks
    // it, so features 22 and 42 only waive the distance test.
    const float fogStart = ContextFogStart(context);
    SetFeatureBit(wanted, 47,
                  Has(context, 22) || Has(context, 42) ||
                      (Has(context, 47) && in.squaredDistance > fogStart * fogStart));
    // Settled before the shadow test, which reads bit 44 to let a mesh beyond the last cascade
    // keep its shadows.
    SetFeatureBit(wanted, 44, false);
    if (in.wholeModel && Has(context, 44) && !ContextVolumetricTest(context)) wanted.Set(44);
    const bool shadows = Flag(in.renderFlags, 8) && Has(context, 28) &&
                         (in.depth < ContextShadowDistance(context) || wanted.Has(44));
    SetFeatureBit(wanted, 28, shadows);
    SetFeatureBit(wanted, 26, shadows && Has(context, 26) && !in.wholeModel && !refraction);
    // Left untouched when the context lacks feature 89, since the mask removes the bit in that
    // case.
    if (Has(context, 89)) SetFeatureBit(wanted, 89, !in.wholeModel && !refraction);
    ShaderFeatureBits active = Masked(wanted, context);
    SetFeatureBit(active, 53, in.hasTextureSet);
    const bool translucent = in.alphaMode != AlphaMode::Opaque.value;
    SetFeatureBit(active, 56, in.wholeModel || translucent);
    SetFeatureBit(
        active, 55,
        Flag(in.renderFlags, 1) || Flag(in.renderFlags, 2) || Flag(in.renderFlags, 3) || translucent);
    SetFeatureBit(active, 54, Flag(in.renderFlags, 4) && in.hdrScale);
    return active;
}

void Model::SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                        RenderFeatureSet& context, const PartVisibilityList* visibilityList) {
    // Nothing is queued until the model is ready and the renderer has its program cache.
    if (State() != kModelReady || !renderer.programs) return;
    ShaderProgramCache& cache = *renderer.programs;
    // Each item copies the pointer and count, not the entries, so the caller's array has to
    // outlive the queued draws.
    const PartVisibilityList visibility =
        visibilityList != nullptr && !visibilityList->Empty() ? *visibilityList : PartVisibilityList{};
    const bool hdr = ModelDrawSettings::Instance().hdrScale;
    // The lights at the model's position decide POINT_LIGHTING for all its meshes.
    const PointLightBinding* lights = Has(context, 24) ? ModelPointLights(matrixA) : nullptr;
    const bool pointLit = lights != nullptr && lights->HasLights();

    for (BillboardMeshPtr& pointer : billboards) {
        BillboardMesh& billboard = *pointer;
        if ((billboard.drawState.passMask & list.passMask) == 0) continue;
        BillboardGeometry& geometry = billboard.Geometry();
        BoundingBox box = geometry.bounds;
        BoundingBox::Transform(box, matrixA);
        float centre[3];
        for (int a = 0; a < 3; ++a) centre[a] = 0.5f * (box.min[a] + box.max[a]);
        // Billboards sort by the depth of their box centre, while meshes below use the nearest
        // corner. Anything behind the eye counts as depth 0.
        const float depth = std::max(0.0f, ViewDepthOf(list.camera.view, centre));
        const int32_t alphaMode = billboard.drawState.alphaMode->value;
        const int32_t subList = alphaMode == AlphaMode::Blend.value ? kSubListBlend : kSubListOpaque;
        for (RenderPass* pass : list.passes) {
            const int32_t row = pass->id;
            // Pass 3 takes any billboard, pass 2 only opaque ones; the other passes get none.
            if (!(row == 3 || (row == 2 && alphaMode == AlphaMode::Opaque.value))) continue;
            const int32_t s = row == 2 ? 0 : subList;
            ProgramRequest& record = billboard.drawState.requests[row];
            SetFeatureBit(record.requested, 18, geometry.fits16Bit != 0);
            SetFeatureBit(record.requested, 27, Has(context, 42));
            record.effective = Masked(record.requested, context);
            // Cleared after the mask, so bit 54 stays off without HDR scaling even if the record
            // and the context both have it.
            if (!hdr) SetFeatureBit(record.effective, 54, false);
            record.PreRender(context, cache, 3, BillboardLayout(renderer), 3, 3);
            // Only the first batch's layer goes into the key; a billboard without batches gets
            // 255.
            const uint8_t layer = billboard.drawBatches.Size() > 0 ? billboard.drawBatches[0].sortLayer : 255;
            const uint64_t key =
                ModelSortKey(queue.SortModeOf(row, s), row, depth, layer, ProgramNumber(record));
            DrawItemRef item = BillboardDrawItem::Make();
            auto* drawItem = static_cast<BillboardDrawItem*>(item.Get());
            drawItem->box = ItemBounds(box);
            drawItem->flags = billboard.submitterFlags;
            drawItem->viewDepth = depth;
            drawItem->materialBits = billboard.materialBits;
            drawItem->visibility = visibility;
            // The item keeps a plain pointer, so the billboard must stay alive until the queue has
            // been drawn.
            drawItem->mesh = &billboard;
            queue.Push(key, item, &billboard, s, row);
        }
    }

    uint8_t counter = 0;
    for (ModelMeshPtr& pointer : meshes) {
        ModelMesh& mesh = *pointer;
        // Counted before the skips below, so a mesh keeps its number whichever of its neighbours
        // are left out.
        const uint8_t c = counter++;
        const MeshDrawState& state = mesh.drawState;
        const uint64_t flags = state.renderFlags;
        if ((state.passMask & list.passMask) == 0 || Flag(flags, 10)) continue;
        if (mesh.material.passFilter->value == MeshPassFilter::SkipWithFeature.value && Has(context, 25))
            continue;
        if (mesh.material.passFilter->value == MeshPassFilter::SkipWithoutFeature.value && !Has(context, 25))
            continue;
        MeshGeometry& geometry = mesh.Geometry();
        const int32_t alphaMode = state.alphaMode->value;
        const bool animates = AnimationAnimates(mesh.animationState);
        // A mesh drawn as part of the whole model takes the model's bounds, so all such meshes
        // share one depth and do not sort against each other by their own boxes.
        const bool wholeModel = lighting.fade < 0.0f || alphaMode == AlphaMode::Blend.value ||
                                AnimationPlaying(mesh.animationState);
        const WorldBox w = MakeWorldBox(wholeModel ? bounds : geometry.bounds, matrixA, list);
        const float depth = std::max(0.0f, w.nearestDepth);
        const bool reflective = mesh.material.reflectionAmount > 0.0f || mesh.material.materialValue > 0.0f;
        // The alpha mode's value doubles as the sub-list number. The whole-model case is tested
        // first, so a fading reflective mesh goes to the blend list, not the refraction list.
        int32_t subList = alphaMode;
        if (wholeModel)
            subList = kSubListBlend;
        else if (Has(context, 87) && reflective)
            subList = kSubListRefraction;
        const bool vertexGroups = geometry.nextVertexGroup > 1;
        const bool hasSet = static_cast<bool>(state.materialEntry);
        const uint8_t batchLayer = mesh.drawBatches.Size() > 0 ? mesh.drawBatches[0].sortLayer : 255;

        for (RenderPass* pass : list.passes) {
            const int32_t row = pass->id;
            // The slots persist on the mesh: passes listed before 2 or 3, or views without them,
            // use the levels left by an earlier update. Under feature 77 they are not touched.
            if ((row == 2 || row == 3) && !Has(context, 77)) UpdateLodSlots(mesh, w, list, context);
            RefreshTextureSets(*this);
            if (row < 0 || row > 4) continue;
            ProgramRequest& record = mesh.drawState.requests[row];
            int32_t family = 0, passNumber = row, variant = 3, lod = 0;
            uint8_t layer = batchLayer;
            if (row == 0) {
                // Flag 7 admits a mesh to pass 0; without it no entry is made for that pass.
                if (!Flag(flags, 7)) continue;
                if (!Flag(flags, 0) && (Flag(flags, 1) || Flag(flags, 3)))
                    SetFeatureBit(record.requested, 53, false);
                record.effective = Masked(record.requested, context);
                ApplyAlphaBits(record.effective, true, alphaMode != AlphaMode::Opaque.value || wholeModel,
                               animates, vertexGroups);
                family = 2;
                layer = 0;
                lod = mesh.lodSlots[1];
            } else if (row == 2) {
                SetFeatureBit(record.requested, 51, Flag(flags, 0) || Flag(flags, 5));
                record.effective = Masked(record.requested, context);
                const bool translucent = alphaMode != AlphaMode::Opaque.value || wholeModel;
                ApplyAlphaBits(record.effective, false, translucent, animates, vertexGroups);
                // Opaque meshes sample the texture in this pass only if bit 51 was requested, so
                // the others do without the atlas.
                SetFeatureBit(record.effective, 53, hasSet && (translucent || record.requested.Has(51)));
                family = 1;
                lod = mesh.lodSlots[0];
            } else if (row == 4) {
                record.effective = Masked(record.requested, context);
                SetFeatureBit(record.effective, 53, hasSet);
                SetFeatureBit(record.effective, 55,
                              Flag(flags, 1) || Flag(flags, 2) || Flag(flags, 3) ||
                                  alphaMode == AlphaMode::Cutout.value);
                family = 0;
                variant = 1;
                // Fixed at 4 and clamped when drawn: a geometry with two index lists ends up with
                // level 1.
                lod = 4;
            } else {
                MeshMainInputs in;
                in.renderFlags = flags;
                in.animates = animates;
                in.vertexGroups = vertexGroups;
                in.tinted = tint[0] != 0.0f || tint[1] != 0.0f || tint[2] != 0.0f || tint[3] != 0.0f;
                in.reflective = reflective;
                in.wholeModel = wholeModel;
                in.alphaMode = alphaMode;
                in.squaredDistance = w.squaredDistance;
                in.depth = depth;
                in.hdrScale = hdr;
                in.hasTextureSet = hasSet;
                in.pointLights = pointLit;
                record.effective = MeshMainFeatures(record.requested, in, context);
                // Batch layer in the upper four bits, mesh number in the lower four: layer 3 and
                // mesh 5 give 53. Meshes from number 15 on share the last value, and a mesh
                // without batches uses 240 as its upper part.
                layer = static_cast<uint8_t>((mesh.drawBatches.Size() > 0 ? batchLayer * 16 : 240) |
                                             std::min<uint8_t>(c, 15));
                // Passes 1 and 3 share this branch and differ in the slot they read.
                lod = row == 1 ? mesh.lodSlots[2] : mesh.lodSlots[0];
            }
            // The channel swizzle follows the atlas the mesh samples.
            if (record.effective.Has(53) && record.requested.Has(59))
                SetFeatureBit(record.effective, 59, hasSet && state.materialEntry->NeedsChannelSwizzle());
            // Comes after the last change to the effective bits and before the key, which needs
            // the program number.
            record.PreRender(context, cache, static_cast<uint32_t>(family), ModelMeshLayout(), passNumber,
                             variant);
            const uint64_t key =
                ModelSortKey(queue.SortModeOf(row, subList), row, depth, layer, ProgramNumber(record));
            DrawItemRef item = ModelDrawItem::Make();
            auto* drawItem = static_cast<ModelDrawItem*>(item.Get());
            drawItem->box = ItemBounds(w.box);
            drawItem->flags = mesh.submitterFlags;
            drawItem->viewDepth = depth;
            drawItem->materialBits = mesh.materialBits;
            drawItem->visibility = visibility;
            // Stored in the item, so a later update of the mesh's slots for another view does not
            // change this draw.
            drawItem->lod = lod;
            drawItem->mesh = &mesh;
            queue.Push(key, item, &mesh, subList, row);
        }
    }
}

}  // namespace kel
