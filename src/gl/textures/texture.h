// Every GL texture of the program: the descriptor it is made from, the 2D,
// multisample, cube, 3D and array creation paths, sub-image updates, the
// per-texture sampler state and destruction. Main GL thread only. After any
// operation that binds a texture, the binding of the main context's active
// unit is put back from its state cache, so that the cache stays true.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "gl/textures/sampler_state.h"
#include "gl/textures/texture_format.h"

namespace kel {

struct TextureDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;  // 3D depth, or the layer count of an array texture
    uint32_t format = TextureFormat::NONE;
    uint32_t samples = 1;  // 2 or more: multisample
    uint32_t levels = 0;   // levels given or wanted; 0 or 1: the texture decides
    uint32_t levelLimit = 0;  // GL_TEXTURE_MAX_LEVEL range; 0: the level count
    uint8_t mipmaps = 0;
    uint32_t baseLevel = 0;
    uint8_t intelLinear = 0;
    uint8_t renderTarget = 0;
};

// Every declared field takes part.
bool SameDesc(const TextureDesc& a, const TextureDesc& b);

// One level's bytes; owned bytes are freed with the list.
struct TextureLevelData {
    const uint8_t* bytes = nullptr;
    bool owned = false;
};

class TextureLevelList {
public:
    TextureLevelList() = default;
    ~TextureLevelList();
    TextureLevelList(const TextureLevelList&) = delete;
    TextureLevelList& operator=(const TextureLevelList&) = delete;
    TextureLevelList(TextureLevelList&& other) noexcept : levels(std::move(other.levels)) {}

    // Borrowed bytes of the next level.
    void Add(const void* bytes);
    size_t Size() const { return levels.size(); }
    const uint8_t* At(size_t i) const { return i < levels.size() ? levels[i].bytes : nullptr; }

    std::vector<TextureLevelData> levels;
};

constexpr uint32_t kNoTextureTarget = 0xFFFFFFFFu;

class Texture {
public:
    Texture();
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Deletes the GL texture; the object can be created again.
    virtual void Destroy();
    virtual std::string GetDebugName() const { return std::string(); }

    // A 2D texture (multisample when the descriptor asks) with the given levels.
    bool Create(const TextureDesc& desc, const TextureLevelList* levels, int32_t dataSize);
    bool CreateStorage(const TextureDesc& desc);
    // A 2D texture from image bytes holding `levelCount` levels back to back;
    // flags choose the format (`FormatFromImageFlags`).
    bool CreateFromImage(uint32_t width, uint32_t height, const void* bytes, uint32_t levelCount,
                         int32_t dataSize, bool mipmaps, bool linear, bool repeat, uint32_t formatFlags);
    bool CreateRgba8(uint32_t width, uint32_t height, bool mipmaps, bool linear, bool repeat);

    // Sends the state unless it equals the cached one.
    void SetSampler(const SamplerState& state);
    // Sends it unconditionally.
    void ApplySampler(const SamplerState& state);

    // Level 0 of the texture onto GL_COLOR_ATTACHMENT0 of the bound framebuffer.
    void AttachToFramebuffer(uint32_t layer, uint32_t cubeFace);
    void AttachAsDepth(bool withStencil);
    // Levels 1 and up made again from level 0, as after drawing into it;
    // nothing for a texture of one level.
    void GenerateMipmaps();

    static uint32_t ComputeLevelCount(const TextureDesc& desc);
    // The image format the flags of an image load ask for.
    static uint32_t FormatFromImageFlags(uint32_t flags, bool cube);

    // The texture's GL name, 0 before creation.
    uint32_t Name() const { return names.Empty() ? 0 : names[0]; }

    uint32_t target = kNoTextureTarget;
    TextureDesc desc;
    uint32_t levelCount = 0;
    InlineVector<uint32_t, 1> names;
    SamplerState sampler;

protected:
    friend class RenderTargetPool;
    void GenerateName(uint32_t glTarget);
    void Bind() const;
    void SetMaxLevel(uint32_t count);
    void UploadMipLevels(uint32_t count, const TextureLevelList* levels, int32_t dataSize);
    void ApplyLevelRange(const TextureDesc& desc);
    void ApplySamplerState(const SamplerState& state);
    // The 2D sub-image path every class shares.
    void WriteSubImage(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t format,
                       const void* bytes);
    // The same GL call alone, for a run of writes that binds the texture
    // once, widens its level range once when a level lies past the limit,
    // and ends with EndBoundWrites.
    void WriteBoundSubImage(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t format,
                            const void* bytes);
    bool PastLevelLimit(uint32_t level) const { return desc.levelLimit != 0 && level >= desc.levelLimit; }
    // Puts back the level limit when it was widened, and the active unit's binding.
    void EndBoundWrites(bool widened);
};

class Texture2D : public Texture {
public:
    Texture2D() = default;
    // Replaces a rectangle of one level; bytes may be an offset into the
    // bound pixel-unpack buffer.
    virtual void UpdateSubImage(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                uint32_t format, const void* bytes);
};

class TextureCube : public Texture {
public:
    TextureCube();
    // Faces +X, -X, +Y, -Y, +Z, -Z; each list may be null.
    bool Create(const TextureDesc& desc, const TextureLevelList* const faces[6]);
    // Bytes hold the six faces one after another, each with its levels.
    static SharedRef<TextureCube> CreateFromImage(uint32_t width, uint32_t height, const void* bytes,
                                                  uint32_t levelCount, bool mipmaps, uint32_t formatFlags);
};

class Texture3D : public Texture {
public:
    Texture3D();
    // Only level 0's bytes of the list are used.
    bool Create(const TextureDesc& desc, const TextureLevelList* levels);
};

class Texture2DArray : public Texture {
public:
    Texture2DArray() = default;
    // `depth` of the descriptor is the layer count; made without data.
    bool Create(const TextureDesc& desc);
};

}  // namespace kel
