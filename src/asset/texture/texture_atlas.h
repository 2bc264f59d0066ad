// The material texture atlas: one large square texture of cells in which
// every texture a material needs gets a square area of whole cells, and a
// 128 x 128 settings texture in which every material gets a 3 x 3 settings
// block. Placement is tentative until a request list is wholly placed; the
// texture data streams in frame by frame as the texture cache delivers it.
// Main thread only, except per-thread atlases, touched by their own thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "asset/texture/atlas_parameters.h"
#include "asset/texture/material_settings_block.h"
#include "asset/texture/texture_kind.h"
#include "asset/texture/texture_pixels.h"
#include "core/memory/shared_ref.h"
#include "gl/textures/staged_texture.h"

namespace kel {

class TextureCache;

struct AtlasCell {
    int32_t textureId = -1;
    uint32_t sizeValue = 0;
    uint8_t tentative = 0;
};

struct AtlasTextureRecord {
    int32_t id = 0;
    int32_t column = 0;
    int32_t row = 0;
    uint32_t sizeValue = 0;
    int32_t useCount = 0;  // -1: a default texture, never released
    uint8_t isNew = 0;
};

struct AtlasMaterialRecord {
    int32_t id = 0;
    int32_t textures[3] = {-1, -1, -1};
    int32_t slot = 0;
    int32_t useCount = 0;
    uint8_t isNew = 0;
    uint8_t immediate = 0;
};

// One material of a draw's list, as the model and terrain code build it.
struct MaterialRequest {
    int32_t materialId = -1;
    uint8_t immediate = 0;
    int32_t textures[3] = {-1, -1, -1};
    uint32_t sizes[3] = {0, 0, 0};  // size values in texels, 0: no texture
};

struct AtlasPosition {
    int32_t column = -1;
    int32_t row = -1;
};

class TextureAtlas {
public:
    static constexpr int32_t kSettingsSlots = 1764;  // 42 x 42
    static constexpr int32_t kSlotsPerRow = 42;
    static constexpr uint32_t kSettingsSide = 128;
    static constexpr int32_t kRecentFrames = 8;
    static constexpr int32_t kSettleFrames = 5;

    // Kind 1 keeps RGBA textures; kind 0 block-compressed ones where it can.
    TextureAtlas(const AtlasParameters& parameters, int32_t id, int32_t kind, TextureCache* cache, bool compression);
    ~TextureAtlas();
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    // The calling thread's layout-only atlas of the kind, made on first use.
    static TextureAtlas& ForThread(const AtlasParameters& parameters, int32_t kind, bool compression);

    void ChooseFlags();
    void InitLayout();
    // New GL textures in the current format, defaults written, every live
    // texture pending again and every live material showing a placeholder.
    void Rebuild();
    // Drops both GL textures; the tables stay for a later rebuild.
    void ReleaseGl();

    // True when every material of the list has a place. On false a shared
    // atlas keeps what it held before the call; a layout-only one is cleared.
    bool AddMaterials(const std::vector<MaterialRequest>& requests);
    // Empties the layout: cells, textures, materials and slots, the reserved
    // ones too, so the next list starts from slot 0.
    void ClearLayout();
    // Whether `textures` textures (besides the three defaults), the largest
    // `largest` texels a side, surely fit: a bound from the sizes alone that
    // spares a placement in the common case.
    bool EstimateFits(uint32_t textures, uint32_t largest) const;
    AtlasPosition FindFreeArea(uint32_t sizeValue);
    void MarkArea(int32_t textureId, uint32_t sizeValue, AtlasPosition position);
    // Whether the atlas holds every material of the list as usable.
    bool Serves(const std::vector<MaterialRequest>& requests) const;
    void AddRef(const MaterialRequest& request);
    void Release(const MaterialRequest& request);
    bool AreTexturesSettled(const std::vector<MaterialRequest>& requests) const;
    // (slot / 42) x 256 + slot % 42 for a known material.
    bool SlotCode(int32_t materialId, uint32_t& code) const;

    // The per-frame step of this atlas: every pending texture whose data has
    // arrived goes in this frame, however many there are.
    void UploadPending();
    void AgeUploads();

    struct Levels {
        uint32_t chain = 0;
        uint32_t kept = 0;
        uint64_t texels = 0;
    };
    Levels ComputeLevels(uint32_t flags, uint32_t size) const;
    bool GetMaterialPositions(int32_t materialId, int32_t cells[3]) const;
    bool GetMaterialSizes(int32_t materialId, uint32_t sizes[3]) const;

    uint32_t Margin() const;
    uint32_t BitsPerPixel() const;
    uint32_t Format() const;
    uint32_t LevelLimit() const;
    bool HasGl() const { return atlasTexture_ && settingsTexture_ && atlasTexture_->Name() != 0; }

    // Settings: the renderer's material definitions and its texture
    // compression switch; either may be null.
    const MaterialDefinitionTable* definitions = nullptr;
    const bool* textureCompression = nullptr;

    AtlasParameters parameters;
    int32_t id;
    int32_t kind;
    TextureCache* cache;
    bool compression;
    uint32_t padding = 4;
    uint32_t flags = 0;
    // A thread's trial atlas: it only answers whether lists fit, so it keeps
    // no settings blocks and, once full, starts again empty rather than
    // refusing every later list.
    bool layoutOnly = false;
    int32_t size = 0;  // largest power of two not above c x r; -1 when that is 0

    std::vector<AtlasCell> cells;
    std::unordered_map<int32_t, AtlasTextureRecord> textures;
    std::unordered_map<int32_t, AtlasMaterialRecord> materials;
    std::vector<uint8_t> slots = std::vector<uint8_t>(kSettingsSlots, 0);
    int32_t usedSlots = 0;

    std::map<int32_t, uint8_t> pendingUploads;  // texture id -> immediate flag
    bool dirty = false;
    std::map<int32_t, int32_t> recentlyUploaded;  // texture id -> age in frames
    struct PendingBlock {
        MaterialSettingsBlock block;
    };
    std::map<int32_t, PendingBlock> pendingBlocks;
    std::vector<int32_t> placeholderCopies;  // slot, negative for the three-texture layout
    std::vector<int32_t> releasedTextures;
    std::vector<int32_t> releasedMaterials;
    struct Hint {
        uint32_t sizeValue = 0;
        int32_t column = -1;
        int32_t row = -1;
    } hint;

    std::unique_ptr<StagedTexture> atlasTexture_;
    std::unique_ptr<StagedTexture> settingsTexture_;
    // The placeholder blocks of default materials -2 and -4.
    MaterialSettingsBlock placeholderTwo;
    MaterialSettingsBlock placeholderThree;
    uint32_t atlasLevels = 0;

    // Bytes uploaded in all, for the benchmarks.
    uint64_t uploadedBytes = 0;

private:
    AtlasCell& Cell(int32_t column, int32_t row) { return cells[static_cast<size_t>(row * cellsPerRow() + column)]; }
    int32_t cellsPerRow() const { return static_cast<int32_t>(parameters.cellsPerRow); }
    uint32_t AreaSpan(uint32_t sizeValue) const { return sizeValue / parameters.cellSize + 2 * Margin(); }
    void UndoCall();
    // Sends the texture's levels to its area.
    void UploadLevels(const AtlasTextureRecord& record, const TexturePixels& pixels, bool immediate);
    void WriteBlock(int32_t slot, const MaterialSettingsBlock& block, bool immediate);
    void PackBlock(int32_t materialId, MaterialSettingsBlock& block) const;
    void GivePlaceholder(int32_t slot, bool threeTextures);
    void FillDefaultTextures();
    void CreateTexture(StagedTexture& texture, uint32_t width, uint32_t height, uint32_t levels, bool mips,
                       int samplerChoice, uint32_t formatFlags, uint32_t kept);
};

}  // namespace kel
