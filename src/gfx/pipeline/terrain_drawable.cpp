// The terrain level's GPU side: the two vertex layouts, the upload of the
// streams the decode packed, and the release of everything it holds.
#include "gfx/pipeline/terrain_drawable.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <utility>

namespace kel {
namespace {

// Format codes of the vertex format table.
constexpr VertexElementFormat kSignedBytes4 = 8;
constexpr VertexElementFormat kUnsignedBytes4 = 12;
constexpr VertexElementFormat kShorts3 = 15;
constexpr VertexElementFormat kUnsignedShort1 = 17;
constexpr VertexElementFormat kUnsignedShorts2 = 18;

TerrainVertexLayouts MakeLayouts() {
    TerrainVertexLayouts layouts;
    const VertexElement surface[] = {
        {0, "aVertexPosition", kShorts3, false, kSemanticPosition, 0},
        {0, "aDummy0", kUnsignedShort1, false, kSemanticNone, 0},
        {0, "aMaterialSettingsSlotXY_MaterialSettingsSlotXY2", kUnsignedBytes4, false, kSemanticTexCoord, 0},
        {0, "aMaterialSettingsSlotXY3", kUnsignedShorts2, false, kSemanticTexCoord, 1},
        {0, "aVertexNormal_FogProportion", kSignedBytes4, true, kSemanticExtra, 0},
        {0, "aTextureScale", kUnsignedBytes4, false, kSemanticTexCoord, 2},
        {0, "aVertexColour", kUnsignedBytes4, true, kSemanticColour, 0},
        {0, "aTextureWeight", kUnsignedBytes4, false, kSemanticTexCoord, 3},
        {0, "aMaterialProperties", kUnsignedBytes4, false, kSemanticTexCoord, 4},
    };
    layouts.surface.SetElements(surface, static_cast<uint32_t>(std::size(surface)));
    const VertexElement position[] = {
        {0, "aVertexPosition", kShorts3, false, kSemanticPosition, 0},
        {0, "aDummy0", kUnsignedShort1, false, kSemanticNone, 0},
    };
    layouts.position.SetElements(position, static_cast<uint32_t>(std::size(position)));
    return layouts;
}

}  // namespace

ShaderFeatureBits ShaderFeaturesFromIndices(std::initializer_list<int32_t> indices) {
    ShaderFeatureBits bits;
    for (int32_t index : indices) bits.Set(index);
    return bits;
}

ShaderFeatureBits WithoutFeature(ShaderFeatureBits bits, int32_t feature) {
    if (feature >= 0 && feature < kShaderFeatureCount)
        bits.words[feature / 64] &= ~(uint64_t{1} << (feature % 64));
    return bits;
}

const TerrainVertexLayouts& TerrainVertexLayouts::Get() {
    static const TerrainVertexLayouts layouts = MakeLayouts();
    return layouts;
}

TerrainDrawable::~TerrainDrawable() {
    ClearDrawRecords();
    surfaceArray.Release();
    positionArray.Release();
    surfaceBuffer.Release();
    positionBuffer.Release();
}

void TerrainDrawable::ClearDrawRecords() {
    for (TerrainDrawRecord& record : drawRecords) record = TerrainDrawRecord{};
    drawRecordsInUse = 0;
}

bool TerrainDrawable::UploadBuffers() {
    const TerrainVertexLayouts& layouts = TerrainVertexLayouts::Get();
    // Without a current context nothing can be made: the level then draws
    // nothing, as after a refused upload.
    bool ok = SDL_GL_GetCurrentContext() != nullptr && glGenBuffers != nullptr;
    // A stream without data counts as uploaded.
    if (ok && !surfaceStream.empty())
        ok = surfaceBuffer.Create(static_cast<uint32_t>(surfaceStream.size()), surfaceStream.data()) && ok;
    if (ok && !positionStream.empty())
        ok = positionBuffer.Create(static_cast<uint32_t>(positionStream.size()), positionStream.data()) && ok;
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

}  // namespace kel
