// A model's materials in texture atlas pages: whether the whole model fits
// one page, its texture sets, the slot code every vertex carries and the
// vertex colours from the face colours. Runs on the thread that builds the
// model; the page it tests against is that thread's own.
#include <algorithm>

#include "core/containers/ordered_map.h"
#include "core/math/colour_palette.h"
#include "gl/device/gl_device.h"
#include "render/model_material.h"
#include "model/model.h"

namespace kel {
namespace {

// Gives a model's vertices their atlas slot codes and, on request, their colours.
// AssignMaterialSlots first tries the materials of all meshes and billboards on the building
// thread's page, then requests one texture set for the whole model or one for each mesh and
// billboard that has materials. From the sets it builds a map from material id to slot code, and
// writes the codes through the full-detail index ranges into the vertices. It needs the index
// lists and vertex attributes still in memory, so it has to run before CreateGpuBuffers.
constexpr uint64_t Bit(int n) {
    return uint64_t{1} << n;
}

using RecordMap = OrderedMap<int32_t, const MaterialRecord*>;
using SlotMap = OrderedMap<int32_t, uint16_t>;

// A material with explicit textures needs a slot if one of its three ids is not -1; any other goes
// by its flags. Materials that need none end up with code 0.
bool NeedsSlot(const MaterialRecord& record) {
    if (record.explicitTextures)
        return record.explicitIds[0] != -1 || record.explicitIds[1] != -1 || record.explicitIds[2] != -1;
    return record.textureAFlag || record.textureBFlag || record.switch4;
}

// The cheap answer to "does every material fit one page": enough squares of
// the largest footprint for every texture, with three to spare.
bool QuickFit(const TextureAtlas& page, const std::vector<MaterialRequest>& entries) {
    // Zero sizes are skipped. Sizes 256, 64 and 0 give two textures with a largest of 256, so the
    // page is asked about two squares of 256. A material used by several meshes is counted once
    // per entry.
    uint32_t textures = 0, largest = 0;
    for (const MaterialRequest& entry : entries)
        for (uint32_t size : entry.sizes)
            if (size != 0) {
                ++textures;
                largest = std::max(largest, size);
            }
    return page.EstimateFits(textures, largest);
}

// The sort has to come first, because std::unique only removes neighbouring duplicates.
void SortUnique(std::vector<int32_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// The low byte goes first whatever the machine's byte order: 0x0123 is stored as 0x23, 0x01.
void WriteCode(uint8_t* slot, uint16_t code) {
    slot[0] = static_cast<uint8_t>(code & 0xFF);
    slot[1] = static_cast<uint8_t>(code >> 8);
}

uint16_t CodeOf(const SlotMap& slots, int32_t id) {
    const auto found = slots.Find(id);
    return found == slots.end() ? 0 : found->value;
}

}  // namespace

InlineVector<int32_t, 128> Model::CollectMaterialIds() const {
    std::vector<int32_t> ids;
    for (const BillboardMeshPtr& billboard : billboards)
        for (const DrawBatch& batch : billboard->drawBatches) {
            // Billboard batches bring in both of their materials, so the second one also gets its
            // textures requested.
            ids.push_back(batch.materialId);
            ids.push_back(batch.secondMaterialId);
        }
    for (const ModelMeshPtr& mesh : meshes)
        for (const DrawBatch& batch : mesh->drawBatches) ids.push_back(batch.materialId);
    SortUnique(ids);
    return InlineVector<int32_t, 128>(ids.begin(), ids.end());
}

// The key is 1 when the model prefers uncompressed textures and the device either has a memory
// tier above 0 or lacks both DXT and ETC2. Without a device it is 0.
int32_t Model::MaterialAtlasKey() const {
    if (!prefersUncompressed) return 0;
    const GlDevice* device = GlDevice::Get();
    if (device == nullptr) return 0;
    const bool noCompression = !device->hasDxtCompression && !device->hasEtc2Compression;
    return device->videoMemoryTier > 0 || noCompression ? 1 : 0;
}

// Spreads one colour per face onto the vertices of its three corners. A vertex shared by several
// faces keeps the colour of the last one written, so faces of different colours need vertices of
// their own.
void ModelMesh::ExpandFaceColours(const RecordMap& records) {
    MeshGeometry& g = Geometry();
    const Vector<uint16_t>& list = g.indexLists[0];
    for (const DrawBatch& batch : drawBatches) {
        const auto found = records.Find(batch.materialId);
        const MaterialRecord* record = found == records.end() ? nullptr : found->value;
        uint32_t h = 0, boost = 0, tint = 0;
        if (record != nullptr) {
            // Both branches give a tint weight out of 256. A tintFactor of 0.25 gives 191, and a
            // tintFactor of 1 gives 0, which means no tint.
            h = record->explicitTextures
                    ? static_cast<uint8_t>(static_cast<int32_t>((1.0f - record->tintFactor) * 255.0f))
                    : record->tintWeight;
            boost = record->brightnessBoost;
            // Doubles the batch's tint to the 0 to 255 range: 127 gives 254, and anything higher
            // gives 255.
            tint = batch.tint <= 127 ? 2u * batch.tint : 255u;
        }
        const uint32_t end = std::min<uint32_t>(batch.lods[0].end, static_cast<uint32_t>(list.Size()));
        for (uint32_t i = batch.lods[0].first; i < end; ++i) {
            const uint16_t vertex = list[i];
            if (vertex >= g.attributes.Size()) continue;
            VertexAttributes& a = g.attributes[vertex];
            // Three indices make a face, so the position in the list, not the vertex number, finds
            // the face's colour.
            const uint32_t face = i / 3;
            const uint32_t p = face < g.faceColours.Size() ? HslToRgb(g.faceColours[face]) : 0u;
            const uint8_t alpha = face < g.faceAlpha.Size() ? g.faceAlpha[face] : 0xFF;
            const uint32_t channels[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
            for (int c = 0; c < 3; ++c) {
                uint32_t v = channels[c];
                if (record != nullptr) {
                    // Blends towards the grey tint, then brightens. With tint 128, weight 128 and
                    // channel 200 the blend gives 164; a boost of 64 then gives 164 * 320 >> 8 =
                    // 205. The cap at 65535 holds the result to 255, where the cast to a byte
                    // would otherwise wrap.
                    if (h != 0) v = (tint * h + v * (256 - h)) >> 8;
                    if (boost != 0) v = std::min<uint32_t>(v * (256 + boost), 65535) >> 8;
                }
                a.colour[c] = static_cast<uint8_t>(v);
                // The channel from before tint and boost is kept beside the final colour.
                a.unwhitenedColourLevel[c] = static_cast<uint8_t>(channels[c]);
            }
            a.colour[3] = alpha;
        }
    }
}

void Model::AssignMaterialSlots(const MaterialRecordTable& table, TextureAtlasSet& atlases,
                                bool expandFaceColours) {
    std::vector<MaterialRequest> entries;
    size_t total = 0;
    for (const ModelMeshPtr& mesh : meshes) total += mesh->materialEntries.Size();
    for (const BillboardMeshPtr& billboard : billboards) total += billboard->materialEntries.Size();
    entries.reserve(total);
    for (const ModelMeshPtr& mesh : meshes)
        entries.insert(entries.end(), mesh->materialEntries.begin(), mesh->materialEntries.end());
    for (const BillboardMeshPtr& billboard : billboards)
        entries.insert(entries.end(), billboard->materialEntries.begin(), billboard->materialEntries.end());

    const GlDevice* device = GlDevice::Get();
    const bool canCompress = device != nullptr && (device->hasDxtCompression || device->hasEtc2Compression);
    const int32_t key = MaterialAtlasKey();
    TextureAtlas& page =
        TextureAtlas::ForThread(atlases.parameters, key, canCompress && atlases.textureCompression);
    // Up to 1763 entries the estimate may answer; past it, or when it cannot
    // vouch, the materials are placed for real. A full page empties itself
    // on the failed call, so only this model falls back to mesh by mesh.
    bool fits = entries.size() <= 1763 && QuickFit(page, entries);
    if (!fits) fits = page.AddMaterials(entries);

    // The list is rebuilt from nothing, so a repeated call does not add to the earlier sets.
    materialList.Clear();
    const InlineVector<int32_t, 128> ids = CollectMaterialIds();
    if (fits) {
        if (!ids.Empty())
            materialList.PushBack(ModelMaterial::RequestTextures(
                table, atlases, key, std::vector<int32_t>(ids.begin(), ids.end()), textureRequestFlag));
    } else {
        // Billboards come before meshes, and those without batches add no set. An index into
        // materialList is therefore not a mesh index, and the code below searches the sets by
        // material id.
        materialList.Reserve(meshes.Size() + billboards.Size());
        for (const BillboardMeshPtr& billboard : billboards) {
            std::vector<int32_t> own;
            for (const DrawBatch& batch : billboard->drawBatches) {
                own.push_back(batch.materialId);
                own.push_back(batch.secondMaterialId);
            }
            SortUnique(own);
            if (!own.empty())
                materialList.PushBack(
                    ModelMaterial::RequestTextures(table, atlases, key, own, textureRequestFlag));
        }
        for (const ModelMeshPtr& mesh : meshes) {
            std::vector<int32_t> own;
            for (const DrawBatch& batch : mesh->drawBatches) own.push_back(batch.materialId);
            SortUnique(own);
            if (!own.empty())
                materialList.PushBack(
                    ModelMaterial::RequestTextures(table, atlases, key, own, textureRequestFlag));
        }
    }

    RecordMap records;
    SlotMap slots;
    for (int32_t id : ids) {
        const MaterialRecord& record = table.Get(id);
        // The map holds pointers into the table, so the table's records must stay in place until
        // the method ends.
        records.FindOrInsert(id, &record);
        const TextureAtlas* holder = nullptr;
        if (fits) {
            if (!materialList.Empty() && materialList[0] && materialList[0]->atlas)
                holder = materialList[0]->atlas.Get();
        } else {
            // The earliest set whose page holds the material in use wins.
            for (const SharedRef<TextureSet>& set : materialList) {
                if (!set || !set->atlas) continue;
                const auto found = set->atlas->materials.find(id);
                // A negative id counts as held without a use count; other ids must be in use on
                // that page.
                if (found != set->atlas->materials.end() && (id < 0 || found->second.useCount > 0)) {
                    holder = set->atlas.Get();
                    break;
                }
            }
        }
        // A material skipped here has no entry in the map, and CodeOf then answers 0 for it.
        if (holder == nullptr || !NeedsSlot(record)) continue;
        uint32_t code = 0;
        holder->SlotCode(id, code);
        slots.FindOrInsert(id, static_cast<uint16_t>(code));
    }

    for (ModelMeshPtr& mesh : meshes) {
        uint64_t& f = mesh->drawState.renderFlags;
        // The three bits are worked out afresh from the batches, so they are cleared first. One
        // batch with a matching material sets a bit for the whole mesh. Bit 0 blocks bits 4 and 5
        // but not bit 9.
        f &= ~(Bit(4) | Bit(5) | Bit(9));
        MeshGeometry& g = mesh->Geometry();
        const Vector<uint16_t>& list = g.indexLists[0];
        for (const DrawBatch& batch : mesh->drawBatches) {
            const auto found = records.Find(batch.materialId);
            if (found != records.end()) {
                const MaterialRecord& record = *found->value;
                if (record.switch8) f |= Bit(9);
                if ((f & 1) == 0) {
                    if (record.switch4) f |= Bit(4);
                    if (record.textureBFlag) f |= Bit(5);
                }
            }
            const uint16_t code = CodeOf(slots, batch.materialId);
            // Clipping the range to the list, and testing the vertex number below, keeps a batch
            // with bad ranges from writing outside the arrays.
            const uint32_t end = std::min<uint32_t>(batch.lods[0].end, static_cast<uint32_t>(list.Size()));
            for (uint32_t i = batch.lods[0].first; i < end; ++i)
                if (list[i] < g.attributes.Size()) WriteCode(g.attributes[list[i]].materialSlotTile, code);
        }
        if (expandFaceColours) mesh->ExpandFaceColours(records);
    }

    for (BillboardMeshPtr& billboard : billboards) {
        BillboardGeometry& g = billboard->Geometry();
        for (const DrawBatch& batch : billboard->drawBatches) {
            // The code comes from the first material alone; the second one has no code written
            // here.
            const uint16_t code = CodeOf(slots, batch.materialId);
            const uint32_t end =
                std::min<uint32_t>(batch.lods[0].end, static_cast<uint32_t>(g.indices.Size()));
            for (uint32_t i = batch.lods[0].first; i < end; ++i)
                if (g.indices[i] < g.vertices.Size()) WriteCode(g.vertices[g.indices[i]].materialSlot, code);
        }
        if (!expandFaceColours) continue;
        for (const DrawBatch& batch : billboard->drawBatches) {
            const uint32_t end =
                std::min<uint32_t>(batch.lods[0].end, static_cast<uint32_t>(g.indices.Size()));
            for (uint32_t i = batch.lods[0].first; i < end; ++i) {
                if (g.indices[i] >= g.vertices.Size()) continue;
                BillboardVertex& v = g.vertices[g.indices[i]];
                // A quad is two triangles, or six indices, so index 13 belongs to quad 2. Unlike
                // mesh faces, quads get neither tint nor boost; a missing colour gives black and a
                // missing alpha gives 0xFF.
                const uint32_t quad = i / 6;
                const uint32_t p = quad < g.quadColours.Size() ? HslToRgb(g.quadColours[quad]) : 0u;
                v.colour[0] = static_cast<uint8_t>(p >> 16);
                v.colour[1] = static_cast<uint8_t>(p >> 8);
                v.colour[2] = static_cast<uint8_t>(p);
                v.colour[3] = quad < g.quadAlpha.Size() ? g.quadAlpha[quad] : 0xFF;
            }
        }
    }
    // The state moves on last, once the codes and colours are in the vertices.
    SetState(kModelSlotsAssigned);
}

}  // namespace kel
