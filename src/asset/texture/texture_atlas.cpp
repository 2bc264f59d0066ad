// The atlas's tables, placement, level uploads, settings blocks and rebuild.
// Positions in the grid are in cells; texel positions are in the space of
// the full-size atlas (c x r texels), of which the GL texture keeps the
// levels from the skipped-level count k down.
#include "asset/texture/texture_atlas.h"

#include <algorithm>
#include <cstring>

#include "asset/texture/texture_cache.h"
#include "gl/device/gl_device.h"
#include "gl/render_state_presets.h"

namespace kel {
namespace {

// A flag word with no format bit at all is not compressed either, so both tests are needed.
bool IsCompressedFlags(uint32_t flags) {
    return (flags & TextureFlags::kUncompressed) == 0 && (flags & TextureFlags::kFormatBits) != 0;
}

// The fallback is static because a reference into it is returned; it serves when no presets have
// been set up.
const SamplerState& Preset(int preset) {
    static const RenderStatePresets fallback;
    const RenderStatePresets* presets = RenderStatePresets::Get();
    return (presets != nullptr ? *presets : fallback).sampler[preset];
}

// The solid patterns of the four default textures, by format; empty where a
// format has none (its texels stay zero).
struct Pattern {
    // One block for the block formats, one texel for the others; only the first size bytes count,
    // and a size of 0 means no pattern.
    uint8_t bytes[16];
    uint8_t size;
};
// The formats are tested in a fixed order and the first flag found decides. The index i belongs to
// the default texture with id -(i + 1).
Pattern DefaultPattern(uint32_t flags, int index) {
    if (flags & TextureFlags::Bc1) {
        static const Pattern p[4] = {{{0x00, 0x00, 0xff, 0xff, 0x55, 0x55, 0x55, 0x55}, 8}, {{}, 0}, {{}, 0},
                                     {{0x00, 0x00, 0xff, 0xff, 0x55, 0x55, 0x55, 0x55}, 8}};
        return p[index];
    }
    if (flags & TextureFlags::Bc3) {
        static const Pattern p[4] = {
            {{0xff, 0xff, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa}, 16},
            {{0x80, 0x81, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0xe0, 0x03, 0xaa, 0xaa, 0xaa, 0xaa}, 16},
            {{0x00, 0x00, 0, 0, 0, 0, 0, 0, 0xe0, 0x07, 0xe0, 0x07, 0xaa, 0xaa, 0xaa, 0xaa}, 16},
            {{0x00, 0x00, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa}, 16}};
        return p[index];
    }
    if (flags & TextureFlags::Etc2) {
        static const Pattern p[4] = {
            {{0xff, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0xf8, 0xf8, 0x02, 0, 0, 0, 0}, 16},
            {{0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x88, 0x88, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff}, 16},
            {{0xff, 0x10, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24, 0x00, 0x00, 0x00, 0x02, 0xff, 0xff, 0x00, 0x00}, 16},
            {{0x00, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0xf8, 0xf8, 0x02, 0, 0, 0, 0}, 16}};
        return p[index];
    }
    if (flags & TextureFlags::Rgb8) {
        static const Pattern p[4] = {{{0xff, 0xff, 0xff}, 3}, {{}, 0}, {{}, 0}, {{0xff, 0xff, 0xff}, 3}};
        return p[index];
    }
    if (flags & TextureFlags::Rgba8) {
        static const Pattern p[4] = {
            {{255, 255, 255, 255}, 4}, {{0, 128, 255, 128}, 4}, {{0, 255, 0, 0}, 4}, {{255, 255, 255, 0}, 4}};
        return p[index];
    }
    if (flags & TextureFlags::R8) {
        static const Pattern p[4] = {{{0xff}, 1}, {{0x00}, 1}, {{}, 0}, {{0xff}, 1}};
        return p[index];
    }
    return {{}, 0};
}

// The UV speeds keep their initial 0, and the clamp wrap on both axes packs as 3. Only the layout
// differs between the two results.
MaterialDefinition DefaultDefinition(bool threeTextures) {
    MaterialDefinition d;
    d.threeTextures = threeTextures ? 1 : 0;
    d.specular = 0.0f;
    d.emissiveColour = 0;
    d.emissiveScale = 1.0f;
    d.fresnelExponent = 0.0f;
    d.nonMetalSpecular = 0.0f;
    d.specularScale = 1.0f;
    d.normalScale = 1.0f;
    d.refraction = 0.0f;
    d.wrapS = d.wrapT = TextureWrap::Clamp;
    return d;
}

}  // namespace

TextureAtlas::TextureAtlas(const AtlasParameters& p, int32_t atlasId, int32_t atlasKind, TextureCache* textureCache,
                           bool compressionFlag)
    : parameters(p), id(atlasId), kind(atlasKind), cache(textureCache), compression(compressionFlag) {}

TextureAtlas::~TextureAtlas() = default;

// The parameters and the compression flag matter only on a thread's first call for a kind; later
// calls return the atlas already built, whatever they pass. It has no cache and id -1, and
// layoutOnly makes AddMaterials place textures without uploading them.
TextureAtlas& TextureAtlas::ForThread(const AtlasParameters& p, int32_t atlasKind, bool compressionFlag) {
    // Destroyed with the thread.
    thread_local std::unique_ptr<TextureAtlas> perThread[2];
    // Every kind other than 1 shares entry 0.
    std::unique_ptr<TextureAtlas>& slot = perThread[atlasKind == 1 ? 1 : 0];
    if (!slot) {
        slot = std::make_unique<TextureAtlas>(p, -1, atlasKind, nullptr, compressionFlag);
        slot->layoutOnly = true;
        slot->InitLayout();
    }
    return *slot;
}

// The flags decide the margin, and with it every footprint in the grid, so this has to run before
// anything is placed. Kind 1 is never compressed. Where both block formats are available, Bc3 wins
// over Etc2.
void TextureAtlas::ChooseFlags() {
    const GlDevice* device = GlDevice::Get();
    const bool dxt = device != nullptr && device->hasDxtCompression;
    const bool etc2 = device != nullptr && device->hasEtc2Compression;
    if (kind == 1) {
        flags = TextureFlags::Rgba8;
    } else if (cache != nullptr) {
        // A null textureCompression pointer counts as switched on.
        const bool on = textureCompression == nullptr || *textureCompression;
        flags = on && dxt ? TextureFlags::Bc3 : on && etc2 ? TextureFlags::Etc2 : TextureFlags::Rgba8;
    } else if (compression) {
        // Unlike the branch with a cache, this one does not fall back to Rgba8: without device
        // support the flags become 0, and Rebuild then creates no textures.
        flags = dxt ? TextureFlags::Bc3 : etc2 ? TextureFlags::Etc2 : 0;
    } else {
        flags = TextureFlags::Rgba8;
    }
    // The layout-only atlases have id -1 and so never get the sRGB flag.
    if (id >= 0 && device != nullptr && device->hasSrgbTextures) flags |= TextureFlags::Srgb;
}

// Counted in cells, on each side of a texture. Flags of 0 take the compressed margin, although
// IsCompressedFlags answers false for them.
uint32_t TextureAtlas::Margin() const {
    return (flags & TextureFlags::kUncompressed) ? parameters.marginUncompressed : parameters.marginCompressed;
}

// The block formats are given as an average: 8 bits per pixel is 16 bytes for a 4 x 4 block. The 0
// for an unknown format makes UploadLevels stop at its first level.
uint32_t TextureAtlas::BitsPerPixel() const {
    if (flags & TextureFlags::Bc1) return 4;
    if (flags & (TextureFlags::Bc3 | TextureFlags::Etc2)) return 8;
    if (flags & TextureFlags::Rgb8) return 24;
    if (flags & TextureFlags::Rgba8) return 32;
    if (flags & TextureFlags::R8) return 8;
    return 0;
}

uint32_t TextureAtlas::Format() const {
    return Texture::FormatFromImageFlags(flags, false);
}

uint32_t TextureAtlas::LevelLimit() const {
    return parameters.limitA[IsCompressedFlags(flags) ? 1 : 0];
}

// Sets up the grid with the four default textures and the four default materials. Running it again
// keeps existing texture records and does not count the default slots twice.
void TextureAtlas::InitLayout() {
    ChooseFlags();
    const uint32_t r = parameters.cellsPerRow, c = parameters.cellSize;
    const uint64_t full = uint64_t{c} * r;
    size = -1;
    if (full != 0) {
        // The side is the largest power of two that fits into the grid's width in texels, at most
        // 2^30: 16 * 100 = 1600 gives 1024. It stays -1 for an empty grid, which keeps Rebuild
        // from creating textures.
        uint64_t s = 1;
        while (s * 2 <= full && s * 2 <= 0x40000000u) s *= 2;
        size = static_cast<int32_t>(s);
    }
    if (cells.empty()) cells.assign(size_t{r} * r, AtlasCell{});
    const uint32_t m = Margin();
    // The defaults stand side by side from the grid's corner. With a margin of 1 and a padding of
    // 4, each spans 6 cells, so they start at columns 0, 6, 12 and 18. Their use count of -1 keeps
    // AddRef and Release from ever counting them, and their cells are not tentative, so UndoCall
    // leaves them alone.
    const uint32_t span = padding + 2 * m, value = c * padding;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t tid = -(k + 1);
        if (textures.count(tid) == 0)
            textures[tid] = AtlasTextureRecord{tid, static_cast<int32_t>(k * span), 0, value, -1, 0};
        for (uint32_t row = 0; row < span && row < r; ++row)
            for (uint32_t col = k * span; col < k * span + span && col < r; ++col)
                cells[size_t{row} * r + col] = AtlasCell{tid, value, 0};
    }
    // Materials -1 and -3 share their textures, as do -2 and -4; the pairs differ only in the
    // layout that Rebuild gives their blocks. Each takes the slot k, so slots 0 to 3 belong to the
    // defaults.
    const int32_t defaults[4][3] = {{-1, -2, -3}, {-4, -2, -3}, {-1, -2, -3}, {-4, -2, -3}};
    for (int32_t k = 0; k < 4; ++k) {
        AtlasMaterialRecord record;
        record.id = -(k + 1);
        std::copy(defaults[k], defaults[k] + 3, record.textures);
        record.slot = k;
        materials[record.id] = record;
        // Counting only a slot that was free keeps usedSlots equal to the number of set entries,
        // on which the slot search in AddMaterials relies.
        if (!slots[static_cast<size_t>(k)]) {
            slots[static_cast<size_t>(k)] = 1;
            ++usedSlots;
        }
    }
}

// Works out how long the mip chain is, how many texels it holds and how many of its levels shaders
// may use. A size that is 0, or that whole blocks cannot cover, returns the untouched result.
TextureAtlas::Levels TextureAtlas::ComputeLevels(uint32_t formatFlags, uint32_t levelSize) const {
    const bool compressed = IsCompressedFlags(formatFlags);
    const uint32_t minimum = compressed ? 4 : 1;
    Levels out;
    if (levelSize == 0 || (compressed && (levelSize < 4 || levelSize % 4 != 0))) return out;
    for (uint32_t s = levelSize;;) {
        ++out.chain;
        out.texels += uint64_t{s} * s;
        const uint32_t half = s / 2;
        // A compressed chain stops here at the last level made of whole blocks. For 1024 that is
        // 1024 down to 4, nine levels.
        if (half < minimum || half % minimum != 0) break;
        s = half;
    }
    // The 2 x 2 and 1 x 1 levels still take a full block of 16 texels each, hence 2 levels and 32
    // texels more. A compressed 1024 thus reaches 11 levels, as many as an uncompressed one.
    if (compressed) {
        out.chain += 2;
        out.texels += 32;
    }
    const GlDevice* device = GlDevice::Get();
    const int member = compressed ? 1 : 0;
    // Without a device, or when none of the tests below holds, one level is kept. The order
    // matters: the first test that holds picks the table.
    uint32_t limit = 1;
    if (device != nullptr && device->hasShaderTextureLod2)
        limit = parameters.limitA[member];
    else if (device != nullptr && (device->glslMajor > 1 || device->glslMinor >= 30))
        limit = parameters.limitB[member];
    else if (device != nullptr && device->hasShaderTextureLod)
        limit = parameters.limitA[member];
    // The limits count from the full-size atlas, so the levels the GL texture lacks are taken off,
    // but at least one remains. The test also avoids wrapping below zero: a limit of 2 with 3
    // skipped levels gives 1.
    if (limit > 1) limit = limit > parameters.skippedLevels ? limit - parameters.skippedLevels : 1;
    out.kept = std::min(out.chain, limit);
    return out;
}

void TextureAtlas::CreateTexture(StagedTexture& texture, uint32_t width, uint32_t height, uint32_t levels, bool mips,
                                 int samplerChoice, uint32_t formatFlags, uint32_t kept) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.format = Texture::FormatFromImageFlags(formatFlags, false);
    desc.samples = 1;
    desc.levels = levels;
    desc.levelLimit = kept;
    desc.mipmaps = mips ? 1 : 0;
    texture.CreateStorage(desc);
    // Any choice other than 1 gets point sampling. The settings texture needs that, since blending
    // neighbouring texels would mix packed bytes that have nothing to do with each other.
    texture.ApplySampler(Preset(samplerChoice == 1 ? kSamplerTrilinearClamp : kSamplerPointClamp));
}

// Writes each default pattern over its whole footprint, margins included, so filtering at the edge
// meets the same texels as in the middle. It needs the flags, atlasLevels and the atlas texture,
// so Rebuild calls it after creating the storage.
void TextureAtlas::FillDefaultTextures() {
    const uint32_t m = Margin(), c = parameters.cellSize, k = parameters.skippedLevels;
    const uint32_t area = (2 * m + 4) * c;
    const bool compressed = IsCompressedFlags(flags);
    const uint32_t format = Format();
    const uint32_t full = static_cast<uint32_t>(size);
    std::vector<uint8_t> buffer;
    for (int i = 0; i < 4; ++i) {
        const Pattern pattern = DefaultPattern(flags, i);
        const uint32_t x = static_cast<uint32_t>(i) * area;
        // The counter l is a level of the full-size atlas and l - k is the level in the GL
        // texture. A side of 96 is 48 at l = 1; with one skipped level, that is written to GL
        // level 0.
        for (uint32_t l = k; l - k < atlasLevels; ++l) {
            const uint32_t side = area >> l, px = x >> l;
            if (side == 0) break;
            // Block formats take whole blocks only; the smallest levels stay zero.
            if (compressed && (side % 4 != 0 || px % 4 != 0)) continue;
            if (px + side > (full >> l)) break;
            const size_t bytes = TextureFormat::ByteSize(static_cast<int32_t>(side), static_cast<int32_t>(side), format);
            buffer.assign(bytes, 0);
            if (pattern.size != 0)
                for (size_t at = 0; at + pattern.size <= bytes; at += pattern.size)
                    std::memcpy(&buffer[at], pattern.bytes, pattern.size);
            atlasTexture_->UpdateSubImage(l - k, px, 0, side, side, format, buffer.data(), true);
        }
    }
}

// Each position comes out as one cell index, row * cellsPerRow + column, which callers split again
// with % and /. With 128 cells per row, row 2 and column 5 give 261. An unknown material gives
// zeros and false.
bool TextureAtlas::GetMaterialPositions(int32_t materialId, int32_t out[3]) const {
    auto it = materials.find(materialId);
    if (it == materials.end()) {
        std::fill(out, out + 3, 0);
        return false;
    }
    for (int role = 0; role < 3; ++role) {
        int32_t tid = it->second.textures[role];
        // An id of -1 means that the role has no texture, and the role's own default stands in:
        // -1, -2 or -3 for roles 0, 1 and 2. Other negative ids are looked up as they are.
        if (tid == -1) tid = -(role + 1);
        auto t = textures.find(tid);
        out[role] = t == textures.end() ? 0 : t->second.row * cellsPerRow() + t->second.column;
    }
    return true;
}

// Must replace -1 in the same way as GetMaterialPositions, or a block would pair one texture's
// position with another's size.
bool TextureAtlas::GetMaterialSizes(int32_t materialId, uint32_t out[3]) const {
    auto it = materials.find(materialId);
    if (it == materials.end()) {
        std::fill(out, out + 3, 0u);
        return false;
    }
    for (int role = 0; role < 3; ++role) {
        int32_t tid = it->second.textures[role];
        if (tid == -1) tid = -(role + 1);
        auto t = textures.find(tid);
        out[role] = t == textures.end() ? 0 : t->second.sizeValue;
    }
    return true;
}

// FromDefinition has to come first: it clears the texels and chooses the layout that
// SetTexturePositions then follows. With no definition at all the block holds just positions and
// sizes.
void TextureAtlas::PackBlock(int32_t materialId, MaterialSettingsBlock& block) const {
    block.FromDefinition(definitions != nullptr ? definitions->Find(materialId) : nullptr);
    int32_t indexes[3];
    uint32_t values[3];
    GetMaterialPositions(materialId, indexes);
    GetMaterialSizes(materialId, values);
    const int32_t m = static_cast<int32_t>(Margin()), r = cellsPerRow();
    int32_t x[3], y[3];
    uint32_t sizes[3];
    for (int role = 0; role < 3; ++role) {
        // The record's position is the footprint's corner; adding the margin points the shaders at
        // the texture proper. With a margin of 1, a footprint at column 6 is stored as 7.
        x[role] = m + indexes[role] % r;
        y[role] = m + indexes[role] / r;
        sizes[role] = values[role] / parameters.cellSize;
    }
    block.SetTexturePositions(x, y, sizes);
}

// A slot covers 3 x 3 texels, and slots fill the texture row by row. Slot kSlotsPerRow + 2 starts
// at x = 6, y = 3.
void TextureAtlas::WriteBlock(int32_t slot, const MaterialSettingsBlock& block, bool immediate) {
    settingsTexture_->WriteTexelBlock(static_cast<uint32_t>(slot % kSlotsPerRow * 3),
                                      static_cast<uint32_t>(slot / kSlotsPerRow * 3), block.texels, immediate);
}

// Shows a default block in the slot until the real one may be written. The placeholder must have
// the same layout as the awaited block, because the material's shader reads that layout. Without
// GL the slot number is queued for UploadPending, negated for the three-texture layout; slot 0
// could not carry the sign, but it belongs to a default material.
void TextureAtlas::GivePlaceholder(int32_t slot, bool threeTextures) {
    if (HasGl())
        WriteBlock(slot, threeTextures ? placeholderThree : placeholderTwo, false);
    else
        placeholderCopies.push_back(threeTextures ? -slot : slot);
}

// Recreates the GL side from the tables, which hold everything needed apart from the pixels.
// Textures in use are queued for upload again, and every ordinary material gets a placeholder
// until its block can follow.
void TextureAtlas::Rebuild() {
    ChooseFlags();
    const GlDevice* device = GlDevice::Get();
    if ((flags & TextureFlags::kFormatBits) != 0 && device != nullptr && size > 0) {
        const uint32_t side = static_cast<uint32_t>(size) >> parameters.skippedLevels;
        const Levels levels = ComputeLevels(flags, side);
        // ComputeLevels can report an empty chain, while the storage needs at least one level.
        atlasLevels = std::max(levels.chain, 1u);
        atlasTexture_ = std::make_unique<StagedTexture>();
        CreateTexture(*atlasTexture_, side, side, atlasLevels, levels.chain > 1, 1, flags, levels.kept);
        // Replaces the plain trilinear sampler that CreateTexture has just applied.
        atlasTexture_->ApplySampler(Preset(kSamplerAnisoTrilinearClamp));
        FillDefaultTextures();
        settingsTexture_ = std::make_unique<StagedTexture>();
        CreateTexture(*settingsTexture_, kSettingsSide, kSettingsSide, 1, false, 0, TextureFlags::Rgba8, 1);
        // The settings texture starts as zeros, so an unwritten slot reads as nothing.
        std::vector<uint8_t> zeros(size_t{kSettingsSide} * kSettingsSide * 4, 0);
        settingsTexture_->UpdateSubImage(0, 0, 0, kSettingsSide, kSettingsSide, TextureFormat::RGBA8, zeros.data(),
                                         true);
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t materialId = -(j + 1);
            MaterialSettingsBlock block;
            // The first two default materials use the two-texture layout, the last two the
            // three-texture one.
            const MaterialDefinition d = DefaultDefinition(j >= 2);
            block.FromDefinition(&d);
            int32_t indexes[3];
            uint32_t values[3];
            GetMaterialPositions(materialId, indexes);
            GetMaterialSizes(materialId, values);
            int32_t x[3], y[3];
            uint32_t sizes[3];
            for (int role = 0; role < 3; ++role) {
                x[role] = static_cast<int32_t>(Margin()) + indexes[role] % cellsPerRow();
                y[role] = static_cast<int32_t>(Margin()) + indexes[role] / cellsPerRow();
                sizes[role] = values[role] / parameters.cellSize;
            }
            block.SetTexturePositions(x, y, sizes);
            WriteBlock(j, block, true);
            // The blocks of materials -2 and -4 become the placeholders. They must be set before
            // the loop over the materials below, since GivePlaceholder copies them into the slots.
            if (j == 1) placeholderTwo = block;
            if (j == 3) placeholderThree = block;
        }
    }
    // Textures without users are left out. The defaults have negative ids and were already filled
    // above.
    for (const auto& [tid, record] : textures)
        if (tid >= 0 && record.useCount > 0) pendingUploads[tid] = 0;
    dirty = !pendingUploads.empty() || dirty;
    for (const auto& [mid, record] : materials) {
        if (mid < 0) continue;
        MaterialSettingsBlock block;
        PackBlock(mid, block);
        GivePlaceholder(record.slot, block.threeTextures);
        pendingBlocks[mid] = PendingBlock{block};
    }
}

// The tables and pending work stay, so Rebuild can restore the textures. Queued placeholders can
// go, as Rebuild issues one for every ordinary material again.
void TextureAtlas::ReleaseGl() {
    atlasTexture_.reset();
    settingsTexture_.reset();
    placeholderCopies.clear();
}

// First-fit search, row by row, for a square of free cells including the margins. It only reads
// the grid and moves the hint; the caller must mark the area before searching again. A negative
// column in the result means that nothing fits.
AtlasPosition TextureAtlas::FindFreeArea(uint32_t sizeValue) {
    const int32_t span = static_cast<int32_t>(AreaSpan(sizeValue));
    const GlDevice* device = GlDevice::Get();
    // On devices with the edge quirk the last row and column stay empty.
    const int32_t r = cellsPerRow() - (device != nullptr && device->atlasEdgeQuirk ? 1 : 0);
    const int32_t m = static_cast<int32_t>(Margin());
    int32_t startRow = 0, startCol = 0;
    // The hint holds only for the size it was found with, because a place too small for one size
    // may suit a smaller one.
    if (hint.sizeValue == sizeValue && hint.row >= 0) startRow = hint.row, startCol = hint.column;
    for (int32_t row = startRow; row + span <= r; ++row) {
        int32_t col = row == startRow ? startCol : 0;
        while (col + span <= r) {
            const AtlasCell& cell = Cell(col, row);
            // The size is what tells a used cell here: the id -1 stands for an empty cell but is
            // also the id of the first default texture.
            if (cell.sizeValue != 0) {
                // The step is counted from the cell that was hit. A texture of 64 texels with
                // 16-texel cells and a margin of 1 moves the search on by 2 + 4 = 6 columns.
                col += 2 * m + static_cast<int32_t>(cell.sizeValue / parameters.cellSize);
                continue;
            }
            // The scan goes on past the first cell in the way, by that
            // texture's footprint.
            int32_t next = -1;
            for (int32_t y = row; y < row + span && next < 0; ++y)
                for (int32_t x = col; x < col + span; ++x) {
                    const AtlasCell& in = Cell(x, y);
                    if (in.sizeValue != 0 || in.textureId != -1) {
                        next = x + 2 * m + static_cast<int32_t>(in.sizeValue / parameters.cellSize);
                        break;
                    }
                }
            if (next < 0) {
                hint = Hint{sizeValue, col, row};
                return AtlasPosition{col, row};
            }
            // Moves on by at least one column, so the loop ends even if the computed step is 0.
            col = std::max(col + 1, next);
        }
    }
    return AtlasPosition{};
}

// Reserves the area for the running AddMaterials call only: the cells are tentative and a fresh
// record is marked new, until the second pass there confirms them or UndoCall removes them.
void TextureAtlas::MarkArea(int32_t textureId, uint32_t sizeValue, AtlasPosition at) {
    const int32_t span = static_cast<int32_t>(AreaSpan(sizeValue));
    for (int32_t y = at.row; y < at.row + span; ++y)
        for (int32_t x = at.column; x < at.column + span; ++x) Cell(x, y) = AtlasCell{textureId, sizeValue, 1};
    if (textures.count(textureId) == 0)
        textures[textureId] = AtlasTextureRecord{textureId, at.column, at.row, sizeValue, 0, 1};
}

// Takes back just what the failed call added. Materials and textures from earlier calls keep their
// places, since their marks were cleared when they were confirmed.
void TextureAtlas::UndoCall() {
    for (AtlasCell& cell : cells)
        if (cell.tentative && cell.textureId != -1) cell = AtlasCell{};
    for (auto it = textures.begin(); it != textures.end();)
        it = it->second.isNew ? textures.erase(it) : std::next(it);
    for (auto it = materials.begin(); it != materials.end();) {
        if (it->second.isNew) {
            // The slot must be freed before the record that names it is erased.
            slots[static_cast<size_t>(it->second.slot)] = 0;
            --usedSlots;
            it = materials.erase(it);
        } else {
            ++it;
        }
    }
}

// A quick estimate that looks at neither the grid nor the textures in it, and treats each texture
// as being as large as the largest. For example, 128 cells of 16 texels, a largest size of 256 and
// a compressed margin of 1 give a footprint of 288, 7 per row and 49 places, so up to 45 textures
// pass.
bool TextureAtlas::EstimateFits(uint32_t textureCount, uint32_t largest) const {
    const uint32_t count = 3 + textureCount;
    const uint32_t side = std::max(largest, padding * parameters.cellSize);
    // The border is not doubled for uncompressed atlases, unlike in the search.
    const bool uncompressed = (flags & TextureFlags::kUncompressed) != 0;
    const uint32_t border = uncompressed ? parameters.marginUncompressed : 2 * parameters.marginCompressed;
    const uint32_t footprint = side + parameters.cellSize * border;
    const GlDevice* device = GlDevice::Get();
    const uint32_t cellsUsed = parameters.cellsPerRow - (device != nullptr && device->atlasEdgeQuirk ? 1 : 0);
    if (footprint == 0) return false;
    const uint32_t perRow = parameters.cellSize * cellsUsed / footprint;
    return count < perRow * perRow;
}

// The grid keeps its dimensions. The default textures and materials are removed along with the
// rest.
void TextureAtlas::ClearLayout() {
    cells.assign(cells.size(), AtlasCell{});
    textures.clear();
    materials.clear();
    slots.assign(static_cast<size_t>(kSettingsSlots), 0);
    usedSlots = 0;
    hint = Hint{};
    pendingUploads.clear();
    pendingBlocks.clear();
    placeholderCopies.clear();
}

// Expects the levels one after another in the data, largest first. The image goes to the
// footprint's corner, so it has to include the margins that PackBlock skips.
void TextureAtlas::UploadLevels(const AtlasTextureRecord& record, const TexturePixels& pixels, bool immediate) {
    if (!HasGl()) return;
    const uint32_t c = parameters.cellSize, k = parameters.skippedLevels;
    const uint32_t x = static_cast<uint32_t>(record.column) * c, y = static_cast<uint32_t>(record.row) * c;
    const uint32_t bpp = BitsPerPixel();
    const bool compressed = IsCompressedFlags(flags);
    // Without a level count, the loop bound and the byte checks end the upload instead. The bound
    // of 32 also keeps the shifts below the width of a 32-bit value.
    const uint32_t limit = pixels.levelCount == 0 ? 64 : std::min(pixels.levelCount, atlasLevels + k);
    const uint32_t format = Format();
    const uint32_t full = static_cast<uint32_t>(size);
    uint64_t offset = 0, uploaded = 0;
    for (uint32_t l = 0; l < 32; ++l) {
        const uint32_t w = pixels.width >> l, h = pixels.height >> l;
        // A block format can only be updated in whole blocks at block-aligned positions, so the
        // first level that breaks this ends the upload.
        if (compressed && (w % 4 != 0 || h % 4 != 0 || (x >> l) % 4 != 0 || (y >> l) % 4 != 0)) break;
        const uint64_t levelBytes = uint64_t{w} * h * bpp / 8;
        // A block that ends early (or a container of another format) is cut
        // here rather than read past its end.
        if (levelBytes == 0 || offset + levelBytes > pixels.byteSize || offset + levelBytes > pixels.data.size()) break;
        // Levels the GL texture lacks are not sent, but their bytes still have to be stepped over.
        // At 8 bits per pixel, a 288 x 288 image with one skipped level passes 82944 bytes before
        // its 144 x 144 level goes to GL level 0.
        if (l >= k && (x >> l) + w <= (full >> l) && (y >> l) + h <= (full >> l)) {
            atlasTexture_->UpdateSubImage(l - k, x >> l, y >> l, w, h, format, pixels.data.data() + offset,
                                          immediate);
            uploaded += levelBytes;
        }
        offset += levelBytes;
        if (offset >= pixels.byteSize || l + 1 >= limit) break;
    }
    uploadedBytes += uploaded;
}

// Works in two passes, so that a request list is taken whole or not at all. The first finds places
// and slots and marks them as new; only when all requests fit does the second confirm them and
// start uploads. Use counts are left to AddRef.
bool TextureAtlas::AddMaterials(const std::vector<MaterialRequest>& requests) {
    hint = Hint{};
    std::vector<std::array<AtlasPosition, 3>> positions(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const MaterialRequest& request = requests[i];
        auto known = materials.find(request.materialId);
        if (known != materials.end() && layoutOnly) continue;
        if (known != materials.end()) {
            for (int role = 0; role < 3; ++role) {
                const int32_t tid = known->second.textures[role];
                if (tid < 0) continue;
                auto t = textures.find(tid);
                if (t == textures.end()) t = textures.emplace(tid, AtlasTextureRecord{tid, 0, 0, 0, 0, 0}).first;
                positions[i][static_cast<size_t>(role)] = AtlasPosition{t->second.column, t->second.row};
            }
            continue;
        }
        if (usedSlots >= kSettingsSlots) {
            // On failure a layout-only atlas starts over empty, while a real one drops only this
            // call's additions, because its other materials may be in use.
            layoutOnly ? ClearLayout() : UndoCall();
            return false;
        }
        for (int role = 0; role < 3; ++role) {
            if (request.sizes[role] == 0) continue;
            const int32_t tid = request.textures[role];
            auto t = textures.find(tid);
            AtlasPosition at;
            // A texture already in the atlas, perhaps placed for an earlier request in this call,
            // is shared at its old place, and the requested size is not compared.
            if (t != textures.end()) {
                at = AtlasPosition{t->second.column, t->second.row};
            } else {
                at = FindFreeArea(request.sizes[role]);
                if (at.column < 0) {
                    layoutOnly ? ClearLayout() : UndoCall();
                    return false;
                }
                MarkArea(tid, request.sizes[role], at);
            }
            positions[i][static_cast<size_t>(role)] = at;
        }
        // A free entry is certain to exist, because usedSlots was checked above and matches the
        // set entries. Without that, the write through the iterator would go past the end.
        const auto freeSlot = std::find(slots.begin(), slots.end(), 0);
        *freeSlot = 1;
        ++usedSlots;
        AtlasMaterialRecord record;
        record.id = request.materialId;
        std::copy(request.textures, request.textures + 3, record.textures);
        record.slot = static_cast<int32_t>(freeSlot - slots.begin());
        record.immediate = request.immediate;
        record.isNew = 1;
        // Entering the record at once makes a repeated id in the same list count as known, so it
        // takes no second slot.
        materials[record.id] = record;
    }

    for (size_t i = 0; i < requests.size(); ++i) {
        auto found = materials.find(requests[i].materialId);
        if (found == materials.end() || !found->second.isNew) continue;
        AtlasMaterialRecord& material = found->second;
        // Clearing the mark makes the material permanent and lets a repeated request skip it in
        // this pass.
        material.isNew = 0;
        bool complete = true;
        for (int role = 0; role < 3; ++role) {
            const int32_t tid = material.textures[role];
            if (tid < 0) continue;
            auto t = textures.find(tid);
            if (t == textures.end() || !t->second.isNew) continue;
            AtlasTextureRecord& record = t->second;
            const int32_t span = static_cast<int32_t>(AreaSpan(record.sizeValue));
            // Rewrites the footprint with the tentative mark off, so that a later failed call
            // cannot clear it.
            for (int32_t y = record.row; y < record.row + span; ++y)
                for (int32_t x = record.column; x < record.column + span; ++x)
                    Cell(x, y) = AtlasCell{tid, record.sizeValue, 0};
            record.isNew = 0;
            if (layoutOnly) continue;
            SharedRef<TexturePixels> pixels;
            if (cache != nullptr) pixels = cache->GetPixels(TextureKind::Plain, tid, flags);
            if (pixels && HasGl()) {
                UploadLevels(record, *pixels, material.immediate != 0);
            } else if (cache != nullptr) {
                // The pixels are not available yet or there is no GL, so UploadPending tries
                // again. The material's immediate flag is kept for that upload.
                pendingUploads[tid] = material.immediate;
                dirty = true;
                complete = false;
            }
        }
        if (layoutOnly) continue;
        MaterialSettingsBlock block;
        PackBlock(material.id, block);
        // An immediate material gets its real block even while its textures are missing. Any other
        // waits behind a placeholder, so that shaders do not sample an area before its texels are
        // there.
        if ((complete || material.immediate) && HasGl()) {
            WriteBlock(material.slot, block, material.immediate != 0);
        } else {
            GivePlaceholder(material.slot, block.threeTextures);
            pendingBlocks[material.id] = PendingBlock{block};
        }
    }
    return true;
}

// A material that is in the table but has no users does not count, since UploadPending may be
// about to remove it. Default materials have no use count and only need to exist.
bool TextureAtlas::Serves(const std::vector<MaterialRequest>& requests) const {
    for (const MaterialRequest& request : requests) {
        auto it = materials.find(request.materialId);
        if (it == materials.end()) return false;
        if (request.materialId >= 0 && it->second.useCount < 1) return false;
    }
    return true;
}

// A texture that fills two roles of a material is counted twice, which Release undoes in the same
// way. The two calls must be paired.
void TextureAtlas::AddRef(const MaterialRequest& request) {
    if (request.materialId < 0) return;
    auto it = materials.find(request.materialId);
    if (it == materials.end()) return;
    ++it->second.useCount;
    for (int32_t tid : it->second.textures) {
        if (tid < 0) continue;
        auto t = textures.find(tid);
        if (t != textures.end() && t->second.useCount >= 0) ++t->second.useCount;
    }
}

// Only notes what has dropped to zero; the space is freed later in UploadPending. An AddRef in
// between therefore saves the material and its textures without a new upload.
void TextureAtlas::Release(const MaterialRequest& request) {
    if (request.materialId < 0) return;
    auto it = materials.find(request.materialId);
    if (it == materials.end()) return;
    if (it->second.useCount > 0 && --it->second.useCount == 0) releasedMaterials.push_back(request.materialId);
    for (int32_t tid : it->second.textures) {
        if (tid < 0) continue;
        auto t = textures.find(tid);
        if (t != textures.end() && t->second.useCount > 0 && --t->second.useCount == 0) releasedTextures.push_back(tid);
    }
}

// Stricter than the wait in UploadPending: any texture still listed in recentlyUploaded counts as
// unsettled, until AgeUploads removes it.
bool TextureAtlas::AreTexturesSettled(const std::vector<MaterialRequest>& requests) const {
    for (const MaterialRequest& request : requests) {
        for (int32_t tid : request.textures) {
            if (tid < 0) continue;
            if (pendingUploads.count(tid) != 0 || recentlyUploaded.count(tid) != 0) return false;
            // Staged texels reach GL only once their batch's fence has
            // signalled, which no count of frames promises.
            auto t = textures.find(tid);
            if (t == textures.end() || !atlasTexture_) continue;
            const AtlasTextureRecord& record = t->second;
            if (record.column < 0 || record.row < 0) continue;
            const uint32_t c = parameters.cellSize, span = AreaSpan(record.sizeValue) * c;
            const uint32_t x = static_cast<uint32_t>(record.column) * c, y = static_cast<uint32_t>(record.row) * c;
            // The rectangle is in texels of the full-size atlas and covers the margins too; the
            // skipped-level count is passed along because the GL texture starts at that level.
            if (atlasTexture_->HasUnsentIn(x, y, x + span, y + span, parameters.skippedLevels)) return false;
        }
        if (request.materialId < 0) continue;
        if (pendingBlocks.count(request.materialId) != 0) return false;
        auto m = materials.find(request.materialId);
        if (m == materials.end() || !settingsTexture_) continue;
        const uint32_t bx = static_cast<uint32_t>(m->second.slot % kSlotsPerRow * 3);
        const uint32_t by = static_cast<uint32_t>(m->second.slot / kSlotsPerRow * 3);
        if (settingsTexture_->HasUnsentIn(bx, by, bx + 3, by + 3)) return false;
    }
    return true;
}

// The slot's row goes above the low byte and its column into it: row 2, column 5 gives 517. An
// unknown material gives 0, which is also the code of slot 0, so the return value has to be
// checked.
bool TextureAtlas::SlotCode(int32_t materialId, uint32_t& code) const {
    auto it = materials.find(materialId);
    if (it == materials.end()) {
        code = 0;
        return false;
    }
    code = static_cast<uint32_t>(it->second.slot / kSlotsPerRow * 256 + it->second.slot % kSlotsPerRow);
    return true;
}

// The order is placeholders, textures, blocks, then releases, so a real block is written after the
// placeholder it replaces. Without GL nothing happens, and the queues, including the released
// entries, are kept for a later call.
void TextureAtlas::UploadPending() {
    if (!HasGl()) return;
    for (auto it = placeholderCopies.rbegin(); it != placeholderCopies.rend(); ++it)
        WriteBlock(*it < 0 ? -*it : *it, *it < 0 ? placeholderThree : placeholderTwo, false);
    placeholderCopies.clear();

    if (dirty) {
        bool left = false;
        for (auto it = pendingUploads.begin(); it != pendingUploads.end();) {
            const SharedRef<TexturePixels> pixels =
                cache != nullptr ? cache->GetPixels(TextureKind::Plain, it->first, flags) : SharedRef<TexturePixels>();
            auto record = textures.find(it->first);
            if (!pixels || record == textures.end()) {
                // An upload whose texture has left the atlas is dropped. One whose pixels are
                // still missing stays queued and keeps dirty set, so the next call asks again.
                left = left || record != textures.end();
                it = record == textures.end() ? pendingUploads.erase(it) : std::next(it);
                continue;
            }
            UploadLevels(record->second, *pixels, it->second != 0);
            // Starts the texture's age at 0; the blocks that use it wait until AgeUploads has
            // raised it to kSettleFrames.
            recentlyUploaded[it->first] = 0;
            it = pendingUploads.erase(it);
        }
        if (!left) dirty = false;
    }

    for (auto it = pendingBlocks.begin(); it != pendingBlocks.end();) {
        auto material = materials.find(it->first);
        if (material == materials.end()) {
            it = pendingBlocks.erase(it);
            continue;
        }
        bool settled = true;
        for (int32_t tid : material->second.textures) {
            if (tid < 0) continue;
            auto recent = recentlyUploaded.find(tid);
            // A texture with no entry counts as settled, whether it was uploaded long ago or its
            // entry has already aged out.
            if (pendingUploads.count(tid) != 0 || (recent != recentlyUploaded.end() && recent->second < kSettleFrames))
                settled = false;
        }
        if (!settled) {
            ++it;
            continue;
        }
        WriteBlock(material->second.slot, it->second.block, material->second.immediate != 0);
        it = pendingBlocks.erase(it);
    }

    for (int32_t tid : releasedTextures) {
        auto t = textures.find(tid);
        // The count is checked again, as the texture may have gained users since its release. An
        // id listed twice is harmless: the second time its record is gone.
        if (t == textures.end() || t->second.useCount != 0) continue;
        const AtlasTextureRecord record = t->second;
        const int32_t span = static_cast<int32_t>(AreaSpan(record.sizeValue));
        for (int32_t y = record.row; y < record.row + span; ++y)
            for (int32_t x = record.column; x < record.column + span; ++x) Cell(x, y) = AtlasCell{};
        // Space freed before the hint would be missed by a search that starts there. If the size
        // matches, the hint moves back to the freed place; in the other cases it is reset and the
        // next search scans the whole grid.
        const bool before = record.row < hint.row || (record.row == hint.row && record.column < hint.column);
        if (before && hint.sizeValue == record.sizeValue)
            hint = Hint{record.sizeValue, record.column, record.row};
        else
            hint = Hint{};
        textures.erase(t);
        pendingUploads.erase(tid);
    }
    releasedTextures.clear();
    for (int32_t mid : releasedMaterials) {
        auto it = materials.find(mid);
        if (it == materials.end() || it->second.useCount != 0) continue;
        // Frees the slot for AddMaterials. The waiting block has to go too, as the material has no
        // slot left to write it to.
        slots[static_cast<size_t>(it->second.slot)] = 0;
        --usedSlots;
        materials.erase(it);
        pendingBlocks.erase(mid);
    }
    releasedMaterials.clear();
}

// One call counts as one frame. The age is raised before the comparison, so an entry goes on the
// call that takes it past kRecentFrames: with a limit of 3, that is the fourth call.
void TextureAtlas::AgeUploads() {
    for (auto it = recentlyUploaded.begin(); it != recentlyUploaded.end();)
        it = ++it->second > kRecentFrames ? recentlyUploaded.erase(it) : std::next(it);
}

}  // namespace kel
