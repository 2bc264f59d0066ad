// The terrain level's GPU side: the upload of the streams the decode packed
// (read through the two terrain layouts the renderer registers), and the
// release of everything it holds.
#include "render/terrain_drawable.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/containers/vector.h"
#include "core/memory/shared_block.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/uniform_name.h"
#include "render/draw_execution.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"
#include "render/view_uniform_blocks.h"

namespace kel {

ShaderFeatureBits ShaderFeaturesFromIndices(std::initializer_list<int32_t> indices) {
    ShaderFeatureBits bits;
    for (int32_t index : indices) bits.Set(index);
    return bits;
}

// The set comes in by value, so the caller's own copy keeps its bits. The number picks the 64-bit
// word and the bit in it: feature 70 is bit 6 of word 1. A number below 0 or from
// kShaderFeatureCount up returns the set unchanged and never indexes past the words.
ShaderFeatureBits WithoutFeature(ShaderFeatureBits bits, int32_t feature) {
    if (feature >= 0 && feature < kShaderFeatureCount)
        bits.words[feature / 64] &= ~(uint64_t{1} << (feature % 64));
    return bits;
}

const TerrainVertexLayouts& TerrainVertexLayouts::Get() {
    // Built on the first call. It holds references to the shared world layouts, so the pointers
    // UploadBuffers passes to the vertex arrays lead to those layouts and not to a temporary.
    static const TerrainVertexLayouts layouts{WorldVertexLayouts::Shared().terrain,
                                              WorldVertexLayouts::Shared().terrainPosition};
    return layouts;
}

TerrainDrawable::~TerrainDrawable() {
    ClearDrawRecords();
    // The arrays go before the buffers they were set up over.
    surfaceArray.Release();
    positionArray.Release();
    surfaceBuffer.Release();
    positionBuffer.Release();
}

void TerrainDrawable::ClearDrawRecords() {
    // Assigning a fresh record drops the texture reference and the feature mask together; the
    // array keeps its fixed length, so pass rows stay valid indices.
    for (TerrainDrawRecord& record : drawRecords) record = TerrainDrawRecord{};
    drawRecordsInUse = 0;
}

void TerrainDrawable::IndexTileRanges() {
    tileRanges.clear();
    tileRanges.reserve(patchTable.size());
    // Ranges hold triangles, not vertices: 300 vertices are stored as 100, and Draw multiplies by
    // 3 again. Vertices left over after the last whole triangle are thus not drawn.
    for (const TerrainPatch& patch : patchTable)
        tileRanges.emplace(patch.id, TerrainTileRange{patch.firstVertex, patch.vertexCount / 3});
}

bool TerrainDrawable::UploadBuffers() {
    const TerrainVertexLayouts& layouts = TerrainVertexLayouts::Get();
    // Runs before anything can fail, so the patch index exists even when the upload is refused.
    IndexTileRanges();
    // Without a current context nothing can be made: the level then draws
    // nothing, as after a refused upload.
    bool ok = SDL_GL_GetCurrentContext() != nullptr && glGenBuffers != nullptr;
    // A stream without data counts as uploaded.
    if (ok && !surfaceStream.empty())
        ok = surfaceBuffer.Create(static_cast<uint32_t>(surfaceStream.size()), surfaceStream.data()) && ok;
    // Skipped once the surface buffer has failed, since the level is given up as a whole.
    if (ok && !positionStream.empty())
        ok = positionBuffer.Create(static_cast<uint32_t>(positionStream.size()), positionStream.data()) && ok;
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // The buffers above have to be filled before this point.
    std::vector<uint8_t>().swap(surfaceStream);
    std::vector<uint8_t>().swap(positionStream);
    ok = ok && surfaceArray.Create();
    ok = ok && positionArray.Create();
    if (ok) {
        // An array over a stream without a buffer would point GL at client memory.
        if (surfaceBuffer.Live()) surfaceArray.SetupSingleStream(&layouts.surface, &surfaceBuffer);
        if (positionBuffer.Live()) positionArray.SetupSingleStream(&layouts.position, &positionBuffer);
        return true;
    }
    // Undoes whatever part of the upload succeeded, in the destructor's order. The CPU streams are
    // gone by now, so another attempt needs them packed again.
    ClearDrawRecords();
    surfaceArray.Release();
    positionArray.Release();
    surfaceBuffer.Release();
    positionBuffer.Release();
    return false;
}

void TerrainDrawable::Submit(uint32_t) {
    ++submitCount;
}

namespace {

// Below this height range a level casts no shadow of note.
constexpr float kShadowHeightRange = 1850.0f;

const UniformName kModelMatrix("uModelMatrix");
const UniformName kFade("uFade");
constexpr int32_t kIrradianceFeature = 19;
constexpr int32_t kPointLightingFeature = 24;
constexpr int32_t kChannelSwizzleFeature = 59;

// Writes the bit both ways, because the mask starts from the draw record's features and may
// already hold a bit that this frame must turn off.
void SetBit(ShaderFeatureBits& bits, int bit, bool on) {
    if (on)
        bits.Set(bit);
    else
        bits = WithoutFeature(bits, bit);
}

// A request without a program entry sorts as number 0; an id keeps only its low 16 bits.
uint16_t ProgramNumber(const ProgramRequest& request) {
    return request.entry ? static_cast<uint16_t>(request.entry->id) : 0;
}

}  // namespace

// Height plays no part. Position (70000, 0, 40000) gives x = 2 and z = 1, so the key is 2 | 1 << 8
// = 258. Keys stay distinct only while x is within 0 to 255, as z starts at bit 8.
uint32_t MapSquareRecords::KeyOf(const float position[3]) {
    const auto x = static_cast<int32_t>(position[0] * (1.0f / 32768.0f));
    const auto z = static_cast<int32_t>(position[2] * (1.0f / 32768.0f));
    return static_cast<uint32_t>(x) | static_cast<uint32_t>(z) << 8;
}

std::map<uint32_t, SharedRef<MapSquareRecord>>& MapSquareRecords::Map() {
    static std::map<uint32_t, SharedRef<MapSquareRecord>> records;
    return records;
}

// Never returns null: a missing or null record yields one shared empty record, which lets
// SubmitDraws read the spheres unchecked. That record stands for every such square, so it must not
// be written to.
SharedRef<MapSquareRecord> MapSquareRecords::Find(const float position[3]) {
    static const SharedRef<MapSquareRecord> empty = MakeShared<MapSquareRecord>();
    auto it = Map().find(KeyOf(position));
    return it != Map().end() && it->second ? it->second : empty;
}

void TerrainDrawable::WorldBox(float outMin[3], float outMax[3]) const {
    const Matrix4& m =
        transform != nullptr ? *reinterpret_cast<const Matrix4*>(transform) : Matrix4::Identity;
    BoundingBox box;
    for (int i = 0; i < 3; ++i) {
        box.min[i] = boxMin[i];
        box.max[i] = boxMax[i];
    }
    box.min[3] = 0.0f;
    box.radius = -1.0f;
    BoundingBox::Transform(box, m);
    for (int i = 0; i < 3; ++i) {
        outMin[i] = box.min[i];
        outMax[i] = box.max[i];
    }
}

// Works out the box, depth and transform once, then for each pass fills the request kept in
// `programs` and queues an item. The item points back to this drawable, and Draw reads the request
// through it, so the drawable has to outlive the queued items.
void TerrainDrawable::SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                                  RenderFeatureSet& features) {
    if (surfaceVertexCount == 0 && !positionBuffer.Live()) return;
    if (viewMask == 0 || !renderer.programs) return;
    float lo[3], hi[3];
    WorldBox(lo, hi);
    // Depth along the view: the row of the view matrix that gives view z.
    const float* v = list.camera.view.m;
    float depth = 3.4028235e38f;
    // The low three bits of c choose the low or high side of each axis: c = 5 is high x, low y,
    // high z. The nearest of the eight corners gives the depth, and a corner with negative view z
    // counts as 0, so a level that reaches behind the camera sorts at depth 0.
    for (uint32_t c = 0; c < 8; ++c) {
        const float p[3] = {(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2]};
        depth = std::min(depth, std::max(0.0f, p[0] * v[2] + p[1] * v[6] + p[2] * v[10] + v[14]));
    }
    const float g = groundValue != nullptr ? *groundValue : 0.0f;
    const int32_t lateSubList = g < 0.0f ? 3 : 0;
    const uint8_t lateLayer = g < 0.0f ? 1 : 4;

    Bounds box;
    box.centre = Vec3f{(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    box.halfExtents = Vec3f{(hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f};
    // The box from WorldBox is already aligned to the world axes, so its own axes are the
    // identity, even when the level's transform rotates.
    box.axes = Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    Matrix4 itemTransform =
        transform != nullptr ? *reinterpret_cast<const Matrix4*>(transform) : Matrix4::Identity;
    // Only the copy handed to the items is shifted in x and z; the box and depth above use the
    // unshifted position.
    itemTransform.m[12] += 16383.0f;
    itemTransform.m[14] += 16383.0f;

    // Feature 53 samples the level's atlas page: only a level that has one.
    const bool atlas = features.Enabled(25) && textureSet;
    const TerrainVertexLayouts& layouts = TerrainVertexLayouts::Get();
    for (RenderPass* pass : list.passes) {
        const int32_t row = pass->id;
        // Draw records exist for seven rows, but only rows 0 to 4 have a terrain draw.
        if (row < 0 || row > 4) continue;
        ProgramRequest& request = programs.ForPass(row);
        // Starting again from the record's mask each time keeps bits set for an earlier frame from
        // lingering.
        request.requested = drawRecords[static_cast<size_t>(row)].features;
        uint32_t type = kProgramTerrain;
        const VertexLayout* family = &layouts.surface;
        int32_t variant = 3;
        int32_t subList = lateSubList;
        uint8_t layer = lateLayer;
        ShaderFeatureBits& r = request.requested;
        switch (row) {
            case 0:
                // A level spanning heights 200 to 1500 is 1300 high and is left out of the shadow
                // row unless the override is set. Clearing bit 0 here keeps the flag from telling
                // of an earlier frame's shadow draw.
                if (!shadowOverride && hi[1] - lo[1] < kShadowHeightRange) {
                    flags &= ~1u;
                    continue;
                }
                type = kProgramTerrainShadow;
                // The shadow row reads positions only, so its program must be prepared for the
                // layout of the array that Draw binds for row 0.
                family = &layouts.position;
                layer = 4;
                subList = 0;
                break;
            case 1:
                SetBit(r, 27, features.Enabled(27));
                SetBit(r, 53, atlas);
                break;
            case 2:
                SetBit(r, 53, atlas);
                type = kProgramTerrainNormal;
                layer = 4;
                break;
            case 3: {
                SetBit(r, 27, features.Enabled(27));
                // Feature 42 is requested only together with 27.
                SetBit(r, 42, features.Enabled(27) && features.Enabled(42));
                SetBit(r, 53, atlas);
                bool lit = false;
                if (features.Enabled(24)) {
                    if (!squareRecord) {
                        // Squares are keyed by unshifted position, so the 16383 added above is
                        // taken off again. The record found is kept in squareRecord, and later
                        // frames skip the lookup.
                        const float at[3] = {itemTransform.m[12] - 16383.0f, itemTransform.m[13],
                                             itemTransform.m[14] - 16383.0f};
                        squareRecord = MapSquareRecords::Find(at);
                    }
                    const float e =
                        std::max(box.halfExtents.x, std::max(box.halfExtents.y, box.halfExtents.z));
                    const std::vector<float>& spheres = squareRecord->spheres;
                    // Each light takes four floats, and an incomplete last group is ignored. The
                    // level is treated as a sphere with its largest half extent as radius: with an
                    // extent of 16384 and a light of radius 500, centres up to 16884 apart count
                    // as lit. Comparing squares avoids a root, and the first hit ends the search.
                    for (size_t i = 0; i + 3 < spheres.size() && !lit; i += 4) {
                        const float dx = box.centre.x - spheres[i];
                        const float dy = box.centre.y - spheres[i + 1];
                        const float dz = box.centre.z - spheres[i + 2];
                        const float reach = spheres[i + 3] + e;
                        lit = reach * reach >= dx * dx + dy * dy + dz * dz;
                    }
                }
                SetBit(r, 24, lit);
                // The cast gives null when slot 28 holds another kind of handler, and the level
                // then goes without sunlight shadows.
                const auto* shadows = features.handlers[28]
                                          ? dynamic_cast<const SunlightShadows*>(features.handlers[28].get())
                                          : nullptr;
                // Depth is that of the nearest corner, so a level only partly within the shadow
                // distance still gets the feature.
                const bool shadowed =
                    features.Enabled(28) && shadows != nullptr && depth < shadows->ShadowDistance();
                SetBit(r, 28, shadowed);
                // Feature 26 depends on 28 being granted, and is withheld from levels with a
                // ground value below 0.
                SetBit(r, 26, shadowed && features.Enabled(26) && g >= 0.0f);
                break;
            }
            case 4:
                SetBit(r, 27, features.Enabled(27));
                SetBit(r, 53, atlas);
                variant = 1;
                layer = 4;
                subList = 0;
                break;
            default:
                continue;
        }
        // The edits that follow change the effective key, so they must come after this call and
        // before PreRender, which prepares the program from the request.
        request.SetEffectiveKey(features);
        // HDR scaling is the renderer's choice; it is off.
        request.effective = WithoutFeature(request.effective, 54);
        // The swizzle follows the atlas the draw samples, not the feature
        // set: only an ETC2 atlas keeps its normal and surface channels apart.
        if (row != 0 && request.effective.Has(53) && r.Has(kChannelSwizzleFeature))
            SetBit(request.effective, kChannelSwizzleFeature,
                   textureSet && textureSet->NeedsChannelSwizzle());
        request.PreRender(features, *renderer.programs, type, *family, row, variant);
        // Made after PreRender because the key includes the number of the request's program.
        const uint64_t key =
            MakeSortKey(queue.SortModeOf(row, subList), layer, depth, 0, ProgramNumber(request));
        DrawItemRef item = TerrainDrawItem::Make();
        auto* terrain = static_cast<TerrainDrawItem*>(item.Get());
        terrain->box = box;
        terrain->viewDepth = depth;
        terrain->flags = submitterFlags;
        // A copy taken now; later changes to the drawable's flags do not reach this item.
        terrain->drawableFlags = flags;
        terrain->transform = itemTransform;
        terrain->groundValue = row == 4 ? 0.0f : g;
        terrain->drawable = this;
        queue.Push(key, item, this, subList, row);
        // Set after the shadow item copied the flags, so only items queued later carry the bit.
        if (row == 0) flags |= 1u;
    }
}

// Draw casts the result back to TerrainDrawContext and tests it for null at both uses.
void* TerrainDrawItem::GetDrawContext(Renderer& renderer) {
    return renderer.drawContexts[static_cast<int>(DrawContextKind::Terrain)].get();
}

void TerrainDrawItem::Draw(Renderer& renderer, const RenderList& list, int32_t row,
                           RenderFeatureSet& features) {
    GlDevice* device = GlDevice::Get();
    if (drawable == nullptr || row < 0 || row >= PassDrawStates::kPassCount || device == nullptr ||
        !device->mainContext)
        return;
    GlContext& context = *device->mainContext;
    // The request SubmitDraws prepared for the same row; its effective key decides which inputs
    // are set below.
    const ProgramRequest& request = drawable->programs.requests[row];
    ProgramDrawScope scope(context, request, features);
    ShaderProgram* program = scope.Program();
    if (program == nullptr) return;
    if (drawable->textureSet && request.effective.Has(53) && features.Enabled(25)) {
        const auto* terrainContext = static_cast<const TerrainDrawContext*>(GetDrawContext(renderer));
        if (terrainContext != nullptr)
            BindTextureAtlasPage(context, *program, drawable->textureSet.Get(),
                                 terrainContext->units.units[0], terrainContext->units.units[1]);
        // The ground's textures repeat once a tile.
        program->SetUniform1f(Uniforms::uGridSize, static_cast<float>(drawable->tileSize));
    }
    // Without a transition value the level is drawn fully faded in.
    program->SetUniform1f(kFade, drawable->transition != nullptr ? *drawable->transition : 1.0f);
    // The square's ambient light, seven packed vectors; the cache skips an
    // upload the program already holds.
    if (request.effective.Has(kIrradianceFeature) &&
        program->GetUniformLocation(Uniforms::uIrradianceSHCoefs) != -1)
        program->SetUniform4fvArray(Uniforms::uIrradianceSHCoefs, TerrainDrawable::kLightingVectors,
                                    &drawable->lighting[0][0], true);
    if (drawable->pointLights != nullptr && request.effective.Has(kPointLightingFeature)) {
        // The level number has to be written before Bind, since the binding belongs to the owner
        // and not to this level.
        drawable->pointLights->level = static_cast<float>(drawable->level);
        drawable->pointLights->Bind(context, *program);
    }
    program->SetUniformMatrix4(kModelMatrix, transform.m, true);
    // The ground fades out by the far plane as the models do.
    SetStippleClipParams(*program, list);
    VertexArray& array = row == 0 ? drawable->positionArray : drawable->surfaceArray;
    context.BindVertexArray(&array);
    // The mask keeps the index within the two lists: 2 selects list 0 and 3 selects list 1.
    const std::vector<int32_t>& patches =
        drawable->patchLists[static_cast<size_t>(drawable->patchListInUse & 1)];
    // An empty list means the whole level, not nothing.
    if (patches.empty()) {
        Gl().DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * drawable->triangleCount));
        context.triangles += static_cast<int32_t>(drawable->triangleCount);
    } else {
        // The listed patches in list order, one draw for all of them; ids
        // the level does not hold, or holding no triangles, are passed over.
        InlineVector<GLint, 256> firsts;
        InlineVector<GLsizei, 256> counts;
        int64_t triangles = 0;
        for (int32_t id : patches) {
            const auto range = drawable->tileRanges.find(id);
            if (range == drawable->tileRanges.end() || range->second.triangles == 0) continue;
            // The two vectors grow together, so entry i of both describes one patch: 100 triangles
            // from vertex 600 become first 600, count 300.
            firsts.PushBack(static_cast<GLint>(range->second.firstVertex));
            counts.PushBack(static_cast<GLsizei>(3 * range->second.triangles));
            triangles += range->second.triangles;
        }
        Gl().MultiDrawArrays(GL_TRIANGLES, firsts.Data(), counts.Data(), static_cast<GLsizei>(firsts.Size()));
        context.triangles += static_cast<int32_t>(triangles);
    }
    // Either path issues a single GL call, so the draw count rises by one however many patches
    // were listed.
    const uint32_t drawn = 1;
    context.drawCalls += static_cast<int32_t>(drawn);
    if (auto* terrainContext = static_cast<TerrainDrawContext*>(GetDrawContext(renderer)))
        terrainContext->draws += drawn;
    context.ResetVertexArray();
}

}  // namespace kel
