// Texture creation, uploads, sampler state and destruction.
#include "gl/textures/texture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/memory/shared_block.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/render_state_presets.h"

namespace kel {

namespace {

// Creates GL textures of several shapes, fills them from pixel data, keeps their sampling state
// and frees them. Each Create generates and binds a name, records target, description and level
// count, makes the top level and then the smaller ones, and ends in ApplyLevelRange, which sets
// the level range and a first sampler. Later writes bind the texture, may raise the maximum level
// for the write, and then put back the binding the main context's cache expects. The recorded
// `sampler` and `levelCount` steer later calls. Creation and sampler changes need an existing
// GlDevice.
const RenderStatePresets& Presets() {
    // Textures made before the render start-up (tests, probes) still get the
    // fixed presets.
    static const RenderStatePresets fallback;
    // Looked up on each call and not kept, so the real presets take over as soon as they exist.
    const RenderStatePresets* presets = RenderStatePresets::Get();
    return presets != nullptr ? *presets : fallback;
}

// A plain 2D image of the given size, format and level count.
TextureDesc ImageDesc(uint32_t width, uint32_t height, uint32_t format, uint32_t levels, bool mipmaps) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    d.format = format;
    d.levels = levels;
    d.mipmaps = mipmaps ? 1 : 0;
    return d;
}

// The image sampler preset for a filter and a wrap choice.
const SamplerState& ImageSampler(bool linear, bool repeat) {
    const int preset = linear ? (repeat ? kSamplerTrilinearRepeat : kSamplerTrilinearClamp)
                              : (repeat ? kSamplerPointRepeat : kSamplerPointClamp);
    return Presets().sampler[preset];
}

// Puts back what the main context's cache says its active unit holds.
void RestoreActiveUnitBinding() {
    // Code that binds a texture only to work on it calls this afterwards; otherwise GL and the
    // cache would disagree about the active unit. Without a device or main context there is no
    // cache to match, and nothing is rebound.
    GlDevice* device = GlDevice::Get();
    if (device != nullptr && device->mainContext) device->mainContext->RebindActiveTexture();
}

// Multisample textures have no sampler parameters in GL, and setting one is an error, so the
// sampler and mipmap methods return early for them.
bool IsMultisample(uint32_t target) {
    return target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
}

// GL's size rule for the next smaller level: round down, but never below 1. A 5 x 3 level is
// followed by 2 x 1 and then 1 x 1. Other sizes would not form a complete chain.
uint32_t Half(uint32_t v) {
    return std::max(1u, v / 2u);
}

}  // namespace

// A field added to TextureDesc has to be compared here too, or two descriptions that differ only
// in it count as the same.
bool SameDesc(const TextureDesc& a, const TextureDesc& b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.format == b.format &&
           a.samples == b.samples && a.levels == b.levels && a.levelLimit == b.levelLimit &&
           a.mipmaps == b.mipmaps && a.baseLevel == b.baseLevel && a.intelLinear == b.intelLinear &&
           a.renderTarget == b.renderTarget;
}

// Owned bytes are freed with delete[], so they must come from an array new. Levels put in by Add
// are borrowed and left alone.
TextureLevelList::~TextureLevelList() {
    for (TextureLevelData& level : levels)
        if (level.owned) delete[] level.bytes;
}

// The caller keeps the bytes and must leave them in place until the texture has been created from
// the list.
void TextureLevelList::Add(const void* bytes) {
    levels.push_back(TextureLevelData{static_cast<const uint8_t*>(bytes), false});
}

Texture::Texture() {
    sampler.Reset();
}

// Named with its class because a destructor no longer reaches an override further down. After a
// derived Destroy has already run, `names` is empty and this pass deletes nothing.
Texture::~Texture() {
    Texture::Destroy();
}

// A level count above 1 given in the description is taken as it is; 0 or 1 means the length is to
// be worked out. Without mipmaps, or with two or more samples, there is just the top level
// whatever `levels` says.
uint32_t Texture::ComputeLevelCount(const TextureDesc& d) {
    if (d.mipmaps == 0 || d.samples >= 2) return 1;
    uint32_t count = d.levels;
    // The full chain down to 1 x 1, by the longer side: 256 x 64 gives log2(256) + 1 = 9 levels.
    // Compressed formats are left out, as their smaller levels are supplied and not generated.
    if (count <= 1 && !TextureFormat::IsCompressed(d.format))
        count = static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(std::max(d.width, d.height))))) + 1;
    // A compressed chain of unknown length still has its top level.
    return std::max(count, 1u);
}

// The first matching bit wins, in the order of the tests, so 0x21 gives the DXT1 format and not
// RGBA8. Bit 0x80 asks for the sRGB variant and is ignored when the device lacks sRGB textures. A
// cube knows fewer formats and falls back to RGBA8, where a flat image with no known bit gets
// NONE.
uint32_t Texture::FormatFromImageFlags(uint32_t flags, bool cube) {
    const GlDevice* device = GlDevice::Get();
    const bool srgb = (flags & 0x80) != 0 && device != nullptr && device->hasSrgbTextures;
    if (cube) {
        if (flags & 1) return srgb ? TextureFormat::SRGB_DXT1 : TextureFormat::DXT1;
        if (flags & 4) return srgb ? TextureFormat::SRGB_ETC2_RGBA8 : TextureFormat::ETC2_RGBA8;
        return TextureFormat::RGBA8;
    }
    if (flags & 1) return srgb ? TextureFormat::SRGB_DXT1 : TextureFormat::DXT1;
    if (flags & 2) return srgb ? TextureFormat::SRGB_DXT5 : TextureFormat::DXT5;
    if (flags & 4) return srgb ? TextureFormat::SRGB_ETC2_RGBA8 : TextureFormat::ETC2_RGBA8;
    if (flags & 0x10) return srgb ? TextureFormat::SRGB8 : TextureFormat::RGB8;
    if (flags & 0x20) return srgb ? TextureFormat::SRGB8_ALPHA8 : TextureFormat::RGBA8;
    // No sRGB variant is chosen for this format, so bit 0x80 has no effect on it.
    if (flags & 8) return TextureFormat::R8_IMAGE;
    return TextureFormat::NONE;
}

// Leaves the new name bound to `glTarget`. The first bind also fixes the kind of texture the name
// stands for, and the creation calls that follow act on this binding without a further Bind.
void Texture::GenerateName(uint32_t glTarget) {
    Gl().BindTexture(glTarget, 0);
    names.Clear();
    GLuint name = 0;
    glGenTextures(1, &name);
    names.PushBack(name);
    Gl().BindTexture(glTarget, name);
}

// Binds on whichever unit is active, displacing what the cache has recorded there. Callers pair it
// with RestoreActiveUnitBinding, directly or through a method that ends in it.
void Texture::Bind() const {
    Gl().BindTexture(target, Name());
}

// Sets the highest level GL may sample, given how many levels are to be usable. The texture must
// be bound, and `sampler` must already hold the wanted anisotropy, since that decides how many
// small levels are dropped.
void Texture::SetMaxLevel(uint32_t count) {
    uint32_t drop = 1;
    const GlDevice* device = GlDevice::Get();
    if (count > 1 && target == GL_TEXTURE_2D && device != nullptr && device->hasAnisotropicFiltering) {
        const float a = std::min(device->maxAnisotropy, sampler.maxAnisotropy);
        if (a > 1.0f) {
            // Strong anisotropic filtering leaves the smallest levels out.
            const int k = static_cast<int>(std::floor(std::log2(std::trunc(a)))) - 1;
            // With an anisotropy of 16, k is 4 - 1 = 3: of 10 levels 3 are dropped and the maximum
            // level is 7. At 4 or less, k is at most 1 and only the usual one is taken off. When
            // count does not exceed k, all of it is dropped and the result is level 0, never a
            // negative one.
            drop = static_cast<int>(count) <= k ? count : static_cast<uint32_t>(std::max(k, 1));
        }
    }
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(count - drop));
}

// Makes the levels without pixel data; their contents are undefined until something is written or
// rendered into them.
bool Texture::CreateStorage(const TextureDesc& d) {
    return Create(d, nullptr, 0);
}

// `levels` may be null for a texture without data. `dataSize` counts the bytes of the whole chain,
// top level included, and is consulted only for the smaller levels, so the top level's bytes must
// be complete. The bytes are read during the call and not kept.
bool Texture::Create(const TextureDesc& d, const TextureLevelList* levels, int32_t dataSize) {
    const GlDevice& device = *GlDevice::Get();
    const uint32_t glTarget = d.samples < 2 ? GL_TEXTURE_2D : GL_TEXTURE_2D_MULTISAMPLE;
    GenerateName(glTarget);
    target = glTarget;
    desc = d;
    // The layout has to be chosen while the texture is bound and before its storage is made.
    if (d.intelLinear && device.hasIntelMapTexture)
        glTexParameteri(target, GL_TEXTURE_MEMORY_LAYOUT_INTEL, GL_LAYOUT_LINEAR_CPU_CACHED_INTEL);
    levelCount = ComputeLevelCount(d);
    const TextureFormatRow row = TextureFormat::GlFormatOf(d.format);
    const GLsizei w = static_cast<GLsizei>(d.width), h = static_cast<GLsizei>(d.height);
    if (glTarget == GL_TEXTURE_2D) {
        const uint8_t* top = levels != nullptr ? levels->At(0) : nullptr;
        const bool compressed = TextureFormat::IsCompressed(d.format);
        // Immutable storage makes all levels in one call but takes no pixels, so the top level is
        // written separately. The other two calls make one level and fill it together. Storage
        // calls accept only sized internal formats, hence the separate StorageFormatOf lookup.
        if (device.hasTextureStorage) {
            glTexStorage2D(target, static_cast<GLsizei>(levelCount), TextureFormat::StorageFormatOf(d.format), w, h);
            if (top != nullptr) WriteSubImage(0, 0, 0, d.width, d.height, d.format, top);
        } else if (compressed) {
            glCompressedTexImage2D(target, static_cast<GLint>(d.baseLevel), row.internalFormat, w, h, 0,
                                   static_cast<GLsizei>(TextureFormat::ByteSize(w, h, d.format)), top);
        } else {
            glTexImage2D(target, static_cast<GLint>(d.baseLevel), static_cast<GLint>(row.internalFormat), w, h, 0,
                         row.pixelFormat, row.pixelType, top);
        }
        if (levelCount > 1) {
            // More than one level in the description means that the chain is supplied, or is to be
            // made empty; otherwise GL derives the smaller levels from the top one.
            if (d.levels > 1 || compressed) {
                UploadMipLevels(d.levels, levels, levels != nullptr ? dataSize : 0);
            } else {
                // Writing the top level through WriteSubImage has put the cached texture back on
                // the unit, so without this bind the mipmaps would be generated for that one.
                Bind();
                glGenerateMipmap(target);
            }
        }
    } else if (device.hasTextureStorageMultisample) {
        glTexStorage2DMultisample(target, static_cast<GLsizei>(d.samples), TextureFormat::StorageFormatOf(d.format), w,
                                  h, GL_TRUE);
    } else {
        glTexImage2DMultisample(target, static_cast<GLsizei>(d.samples), row.internalFormat, w, h, GL_TRUE);
    }
    ApplyLevelRange(d);
    return true;
}

// Fills levels 1 and up; the top level must exist already. With immutable storage only levels that
// have bytes are touched. With mutable storage a null pointer still makes the level, so a null
// `levels` gives an empty chain.
void Texture::UploadMipLevels(uint32_t count, const TextureLevelList* levels, int32_t dataSize) {
    if (count <= 1) return;
    const uint32_t format = desc.format;
    const auto size = static_cast<uint32_t>(dataSize);
    // If the top level alone uses up the data, nothing is left for smaller levels.
    if (levels != nullptr &&
        TextureFormat::ByteSize(static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height), format) >= size)
        return;
    const bool storage = GlDevice::Get()->hasTextureStorage;
    const bool compressed = TextureFormat::IsCompressed(format);
    const TextureFormatRow row = TextureFormat::GlFormatOf(format);
    uint32_t w = desc.width, h = desc.height;
    // Starts with the top level, because `dataSize` includes it. The sum has 64 bits, so adding
    // the level sizes cannot wrap before it is compared with the size.
    uint64_t used = TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), format);
    for (uint32_t i = 1; i < count; ++i) {
        w = Half(w);
        h = Half(h);
        const uint32_t levelBytes = TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), format);
        used += levelBytes;
        const uint8_t* bytes = nullptr;
        if (levels != nullptr) {
            if (i < desc.levels) bytes = levels->At(i);
            // Tested before the bytes are read. For an 8 x 8 RGBA8 image with 320 bytes, the top
            // takes 256 and level 1 takes 64: the sum is 320, not above the size, so level 1 is
            // still sent.
            if (used > size) {
                // The data ends before this level.
                if (storage) break;
                bytes = nullptr;
            }
        }
        if (storage) {
            if (bytes != nullptr) WriteSubImage(i, 0, 0, w, h, format, bytes);
        } else {
            Bind();
            if (compressed)
                glCompressedTexImage2D(target, static_cast<GLint>(i), row.internalFormat, static_cast<GLsizei>(w),
                                       static_cast<GLsizei>(h), 0, static_cast<GLsizei>(levelBytes), bytes);
            else
                glTexImage2D(target, static_cast<GLint>(i), static_cast<GLint>(row.internalFormat),
                             static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, row.pixelFormat, row.pixelType,
                             bytes);
        }
        // Exactly used up is enough to stop: in the 320-byte case the loop ends here after level
        // 1.
        if (levels != nullptr && used >= size) break;
    }
}

// The last step of every Create. It binds again because an upload may have put another texture
// back on the unit.
void Texture::ApplyLevelRange(const TextureDesc& d) {
    Bind();
    if (!IsMultisample(target)) glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(d.baseLevel));
    SetMaxLevel(d.levelLimit != 0 ? d.levelLimit : levelCount);
    const RenderStatePresets& presets = Presets();
    // ApplySampler and not SetSampler: a new GL object starts with GL's own defaults, such as
    // repeating wrap, while `sampler` may already equal the preset. A comparison would then skip
    // calls that are needed. Depth formats start with point sampling.
    ApplySampler(TextureFormat::IsDepth(d.format) ? presets.sampler[kSamplerPointClamp]
                                                  : presets.sampler[kSamplerDefault]);
}

// The complete single write: bind, raise the maximum level if needed, write, and undo both. For
// several writes in a row, StagedTexture::OnFrame binds once, calls WriteBoundSubImage for each
// region and finishes with one EndBoundWrites.
void Texture::WriteSubImage(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t f,
                            const void* bytes) {
    Bind();
    const bool lift = PastLevelLimit(level);
    // The level must be reachable while it is written.
    if (lift) SetMaxLevel(levelCount);
    WriteBoundSubImage(level, x, y, w, h, f, bytes);
    EndBoundWrites(lift);
}

void Texture::EndBoundWrites(bool widened) {
    // Must come before the binding is restored, since the maximum level is set on whatever texture
    // is bound.
    if (widened) SetMaxLevel(desc.levelLimit);
    RestoreActiveUnitBinding();
}

// Needs this texture bound. `bytes` is an address in memory, or an offset when a pixel-unpack
// buffer is bound, as in StagedTexture::OnFrame. The texture's own format decides between the
// compressed and the plain call; `f` describes the incoming data.
void Texture::WriteBoundSubImage(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t f,
                                 const void* bytes) {
    const TextureFormatRow row = TextureFormat::GlFormatOf(f);
    if (TextureFormat::IsCompressed(desc.format)) {
        uint32_t size = TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), f);
        const GlDevice* device = GlDevice::Get();
        // On devices with this quirk the size is counted from row 0 down to the end of the
        // rectangle. A 64 x 64 block at y = 64 is given as 64 x 128, that is 8192 bytes instead of
        // 4096. At y = 0 both sizes agree.
        if ((desc.format == TextureFormat::ETC2_RGBA8 || desc.format == TextureFormat::SRGB_ETC2_RGBA8) &&
            device != nullptr && device->etc2SubImageSizeQuirk)
            size = TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(y + h), f);
        glCompressedTexSubImage2D(target, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                                  static_cast<GLsizei>(w), static_cast<GLsizei>(h), row.internalFormat,
                                  static_cast<GLsizei>(size), bytes);
    } else {
        glTexSubImage2D(target, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(w), static_cast<GLsizei>(h), row.pixelFormat, row.pixelType, bytes);
    }
}

// The direct route to GL. StagedTexture overrides it and calls it by its qualified name when an
// update cannot wait or cannot be staged.
void Texture2D::UpdateSubImage(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t format,
                               const void* bytes) {
    WriteSubImage(level, x, y, w, h, format, bytes);
}

// For a texture whose `sampler` matches what GL holds: equal states cost no GL call. After a new
// name has been made, ApplySampler has to run first.
void Texture::SetSampler(const SamplerState& state) {
    if (IsMultisample(target)) return;
    if (SameState(state, sampler)) return;
    ApplySamplerState(state);
}

// Sends the state even when it equals the recorded one.
void Texture::ApplySampler(const SamplerState& state) {
    if (IsMultisample(target)) return;
    ApplySamplerState(state);
}

// Sends what the device supports of the state and records the whole request. Parameters belong to
// the bound texture object, so the bind comes first.
void Texture::ApplySamplerState(const SamplerState& state) {
    const GlDevice& device = *GlDevice::Get();
    Bind();
    // A mode outside the table is treated as 7, linear in every respect.
    const FilterModeRow& row = kFilterModes[state.filterMode < kFilterModeCount ? state.filterMode : 7];
    uint32_t minFilter = row.minFilter;
    // With one level there is nothing to choose or blend between, so mode 7 minifies with
    // GL_LINEAR instead of GL_LINEAR_MIPMAP_LINEAR. Only the value sent changes, not the recorded
    // mode.
    if (levelCount == 1) {
        if (minFilter == GL_NEAREST_MIPMAP_NEAREST || minFilter == GL_NEAREST_MIPMAP_LINEAR) minFilter = GL_NEAREST;
        if (minFilter == GL_LINEAR_MIPMAP_NEAREST || minFilter == GL_LINEAR_MIPMAP_LINEAR) minFilter = GL_LINEAR;
    }
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(row.magFilter));
    // Limited to the device's maximum: a request for 16 on a device that offers 8 sends 8.
    if (device.hasAnisotropicFiltering && target == GL_TEXTURE_2D)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(state.maxAnisotropy, device.maxAnisotropy));
    glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(state.wrapS));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(state.wrapT));
    if (device.hasTexture3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, static_cast<GLint>(state.wrapR));
    if (target == GL_TEXTURE_2D && device.hasShadowSamplers && device.hasDepthTextures) {
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, static_cast<GLint>(row.compareMode));
        glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(state.compareFunc));
    }
    // The request is kept without the adjustments above, so that SetSampler recognises the same
    // request next time. It must be stored before SetMaxLevel, which reads the anisotropy from it.
    sampler = state;
    // The anisotropy may have changed how many small levels are left out.
    SetMaxLevel(levelCount);
    if (device.mainContext) RestoreActiveUnitBinding();
}

// Rebuilds the smaller levels from the base level, for use after its contents have changed. Does
// nothing without a name, with fewer than two levels or for a multisample texture.
void Texture::GenerateMipmaps() {
    if (Name() == 0 || levelCount < 2 || IsMultisample(target)) return;
    Bind();
    glGenerateMipmap(target);
    RestoreActiveUnitBinding();
}

// Expects the levels tightly packed in `bytes`, largest first. Null bytes or a level count of 0
// make a texture without data. A count of 1 with `mipmaps` set has GL generate the rest; without
// `mipmaps` only the top level is used, however many are given.
bool Texture::CreateFromImage(uint32_t width, uint32_t height, const void* bytes, uint32_t levelCountIn,
                              int32_t dataSize, bool mipmaps, bool linear, bool repeat, uint32_t formatFlags) {
    const TextureDesc d = ImageDesc(width, height, FormatFromImageFlags(formatFlags, false), levelCountIn, mipmaps);
    if (bytes != nullptr && levelCountIn > 0) {
        TextureLevelList list;
        const auto* base = static_cast<const uint8_t*>(bytes);
        uint32_t offset = 0, w = width, h = height;
        for (uint32_t i = 0; i < levelCountIn; ++i) {
            // Only the address is noted here; UploadMipLevels checks the data size before a
            // smaller level is read. For a 4 x 4 RGBA8 image the levels start at 0, 64 and 80.
            list.Add(base + offset);
            offset += TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), d.format);
            w = Half(w);
            h = Half(h);
        }
        Create(d, &list, dataSize);
    } else {
        CreateStorage(d);
    }
    // Create has already sent a default preset, so a comparison is enough here and only a
    // different state is sent.
    SetSampler(ImageSampler(linear, repeat));
    return true;
}

// Makes an empty texture. With `mipmaps`, the level count of 1 lets ComputeLevelCount work out the
// full chain.
bool Texture::CreateRgba8(uint32_t width, uint32_t height, bool mipmaps, bool linear, bool repeat) {
    const TextureDesc d = ImageDesc(width, height, TextureFormat::RGBA8, 1, mipmaps);
    CreateStorage(d);
    SetSampler(ImageSampler(linear, repeat));
    return true;
}

// Attaches level 0 as the first colour attachment of the framebuffer bound at the time. `layer`
// matters only for 3D and array textures, `cubeFace` only for cubes; any other target attaches
// nothing.
void Texture::AttachToFramebuffer(uint32_t layer, uint32_t cubeFace) {
    const GLuint name = Name();
    switch (target) {
        case GL_TEXTURE_2D:
        case GL_TEXTURE_2D_MULTISAMPLE:
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, 0);
            break;
        case GL_TEXTURE_CUBE_MAP:
            // `cubeFace` is passed on as the GL face target, GL_TEXTURE_CUBE_MAP_POSITIVE_X and so
            // on, not as an index from 0 to 5.
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, cubeFace, name, 0);
            break;
        case GL_TEXTURE_3D:
            glFramebufferTexture3D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, 0, static_cast<GLint>(layer));
            break;
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name, 0, static_cast<GLint>(layer));
            break;
        default:
            break;
    }
}

// Acts on the framebuffer bound at the time. The target is passed on unchanged, which suits 2D and
// 2D multisample textures; a cube would need a face target. With stencil, the format must hold
// both parts, as the same texture fills both attachment points.
void Texture::AttachAsDepth(bool withStencil) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, Name(), 0);
    if (withStencil) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, target, Name(), 0);
}

// May be called again: with no names left it only resets the fields. `target` and `sampler` keep
// their values, which is one more reason why creation sends its first sampler without comparing.
void Texture::Destroy() {
    for (uint32_t name : names)
        if (glIsTexture(name)) glDeleteTextures(1, &name);
    GlDevice* device = GlDevice::Get();
    // GL may hand a deleted name out again. A cache entry still holding it would then make a new
    // texture look bound where it is not.
    if (!names.Empty() && device != nullptr && device->mainContext && device->maxTextureUnits > 1) {
        GlStateCache& cache = *device->mainContext->stateCache;
        const int units = std::min(device->maxTextureUnits, kCachedTextureUnits);
        // Unit 0 is left as it is: only the first other unit holding it is cleared.
        for (int u = 1; u < units; ++u) {
            if (cache.boundTextures[u] != names[0]) continue;
            // The unit is switched in GL and in the cache together, and stays the active one
            // afterwards.
            Gl().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
            cache.activeTextureUnit = static_cast<uint32_t>(u);
            Gl().BindTexture(GL_TEXTURE_2D, 0);
            cache.boundTextures[u] = 0;
            cache.boundTargets[u] = GL_TEXTURE_2D;
            break;
        }
    }
    // Cleared only now, because the search through the units needs the first name.
    names.Clear();
    desc = TextureDesc();
    levelCount = 0;
}

TextureCube::TextureCube() {
    target = GL_TEXTURE_CUBE_MAP;
}

// `faces`, or single entries of it, may be null for faces without data. The six entries follow
// GL's face order, starting with positive X.
bool TextureCube::Create(const TextureDesc& d, const TextureLevelList* const faces[6]) {
    const GlDevice& device = *GlDevice::Get();
    GenerateName(GL_TEXTURE_CUBE_MAP);
    target = GL_TEXTURE_CUBE_MAP;
    desc = d;
    levelCount = ComputeLevelCount(d);
    const bool compressed = TextureFormat::IsCompressed(d.format);
    const TextureFormatRow row = TextureFormat::GlFormatOf(d.format);
    // Level 0 is looked up even when the description gives 0 levels. Smaller levels count as
    // supplied only below `d.levels`, so the list is never asked for one the description does not
    // name.
    auto faceBytes = [&](int face, uint32_t level) -> const uint8_t* {
        if (faces == nullptr || faces[face] == nullptr) return nullptr;
        return level < d.levels || level == 0 ? faces[face]->At(level) : nullptr;
    };
    // For immutable storage, where the level exists and is only filled. It restores the cached
    // binding after each face, so it has to bind again on every call.
    auto sendSub = [&](int face, uint32_t level, uint32_t w, uint32_t h, const uint8_t* bytes) {
        Bind();
        const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face);
        if (compressed)
            glCompressedTexSubImage2D(
                faceTarget, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                row.internalFormat,
                static_cast<GLsizei>(TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), d.format)),
                bytes);
        else
            glTexSubImage2D(faceTarget, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(w),
                            static_cast<GLsizei>(h), row.pixelFormat, row.pixelType, bytes);
        RestoreActiveUnitBinding();
    };
    // For mutable storage: makes the level, empty if `bytes` is null. The texture stays bound; the
    // sampler step at the end of ApplyLevelRange restores the cached binding.
    auto sendImage = [&](int face, uint32_t level, uint32_t w, uint32_t h, const uint8_t* bytes) {
        Bind();
        const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face);
        if (compressed)
            glCompressedTexImage2D(
                faceTarget, static_cast<GLint>(level), row.internalFormat, static_cast<GLsizei>(w),
                static_cast<GLsizei>(h), 0,
                static_cast<GLsizei>(TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), d.format)),
                bytes);
        else
            glTexImage2D(faceTarget, static_cast<GLint>(level), static_cast<GLint>(row.internalFormat),
                         static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, row.pixelFormat, row.pixelType, bytes);
    };
    if (device.hasTextureStorage) {
        glTexStorage2D(GL_TEXTURE_CUBE_MAP, static_cast<GLsizei>(levelCount), TextureFormat::StorageFormatOf(d.format),
                       static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height));
        for (int face = 0; face < 6; ++face)
            if (const uint8_t* bytes = faceBytes(face, 0)) sendSub(face, 0, d.width, d.height, bytes);
    } else {
        // All six faces are made even without data, since a cube is complete only when every face
        // has the same size and format.
        for (int face = 0; face < 6; ++face) sendImage(face, d.baseLevel, d.width, d.height, faceBytes(face, 0));
    }
    if (levelCount > 1) {
        if (d.levels > 1) {
            for (int face = 0; face < 6; ++face) {
                uint32_t w = d.width, h = d.height;
                for (uint32_t j = 1; j < d.levels && j < levelCount; ++j) {
                    w = Half(w);
                    h = Half(h);
                    const uint8_t* bytes = faceBytes(face, j);
                    if (device.hasTextureStorage) {
                        if (bytes != nullptr) sendSub(face, j, w, h, bytes);
                    } else {
                        sendImage(face, j, w, h, bytes);
                    }
                }
            }
        } else if (!compressed) {
            // The face uploads may have put another texture back on the unit.
            Bind();
            glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
        }
    }
    ApplyLevelRange(d);
    return true;
}

// Expects each face's whole chain before the next face begins. For 4 x 4 RGBA8 with 3 levels a
// face takes 64 + 16 + 4 = 84 bytes, so the second face starts at 84 and the third at 168. No data
// size is passed, so `bytes` must cover all six chains.
SharedRef<TextureCube> TextureCube::CreateFromImage(uint32_t width, uint32_t height, const void* bytes,
                                                    uint32_t levelCountIn, bool mipmaps, uint32_t formatFlags) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    d.format = FormatFromImageFlags(formatFlags, true);
    d.levels = levelCountIn;
    d.mipmaps = mipmaps ? 1 : 0;
    TextureLevelList lists[6];
    const TextureLevelList* faces[6] = {};
    if (bytes != nullptr) {
        const auto* base = static_cast<const uint8_t*>(bytes);
        uint32_t offset = 0;
        for (int face = 0; face < 6; ++face) {
            uint32_t w = width, h = height;
            // A count of 0 still stands for one stored level per face, while the description keeps
            // the 0.
            for (uint32_t i = 0; i < std::max(levelCountIn, 1u); ++i) {
                lists[face].Add(base + offset);
                offset += TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), d.format);
                w = Half(w);
                h = Half(h);
            }
            faces[face] = &lists[face];
        }
    }
    SharedRef<TextureCube> cube = MakeShared<TextureCube>();
    // The reference is empty when the cube could not be made, and is handed back like that for the
    // caller to test.
    if (!cube) return cube;
    cube->Create(d, faces);
    cube->ApplySampler(Presets().sampler[kSamplerTrilinearClamp]);
    return cube;
}

Texture3D::Texture3D() {
    target = GL_TEXTURE_3D;
}

// Reads only the top level's bytes from `levels`; supplied smaller levels are made without
// contents. No upload restores the cached binding in between, so the name stays bound until
// ApplyLevelRange.
bool Texture3D::Create(const TextureDesc& d, const TextureLevelList* levels) {
    GenerateName(GL_TEXTURE_3D);
    target = GL_TEXTURE_3D;
    desc = d;
    levelCount = ComputeLevelCount(d);
    const TextureFormatRow row = TextureFormat::GlFormatOf(d.format);
    glTexImage3D(GL_TEXTURE_3D, static_cast<GLint>(d.baseLevel), static_cast<GLint>(row.internalFormat),
                 static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), static_cast<GLsizei>(d.depth), 0,
                 row.pixelFormat, row.pixelType, levels != nullptr ? levels->At(0) : nullptr);
    if (levelCount > 1) {
        if (d.levels > 1) {
            uint32_t w = d.width, h = d.height, z = d.depth;
            // Depth shrinks along with the sides: 32 x 32 x 8 is followed by 16 x 16 x 4, 8 x 8 x
            // 2 and 4 x 4 x 1.
            for (uint32_t j = 1; j < d.levels; ++j) {
                w = Half(w);
                h = Half(h);
                z = Half(z);
                glTexImage3D(GL_TEXTURE_3D, static_cast<GLint>(j), static_cast<GLint>(row.internalFormat),
                             static_cast<GLsizei>(w), static_cast<GLsizei>(h), static_cast<GLsizei>(z), 0,
                             row.pixelFormat, row.pixelType, nullptr);
            }
        } else if (!TextureFormat::IsCompressed(d.format)) {
            glGenerateMipmap(GL_TEXTURE_3D);
        }
    }
    ApplyLevelRange(d);
    return true;
}

// Makes storage only, with no pixel data. `d.depth` is the number of layers, which stays the same
// at every level, unlike the depth of a 3D texture.
bool Texture2DArray::Create(const TextureDesc& d) {
    const GlDevice& device = *GlDevice::Get();
    const uint32_t glTarget = d.samples < 2 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    GenerateName(glTarget);
    target = glTarget;
    desc = d;
    levelCount = ComputeLevelCount(d);
    const bool compressed = TextureFormat::IsCompressed(d.format);
    const TextureFormatRow row = TextureFormat::GlFormatOf(d.format);
    const auto layers = static_cast<GLsizei>(d.depth);
    // GL wants the size of all layers together: an 8 x 8 DXT1 layer is 32 bytes, so 6 layers are
    // given as 192.
    auto layerBytes = [&](uint32_t w, uint32_t h) {
        return static_cast<GLsizei>(TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), d.format) *
                                    d.depth);
    };
    if (glTarget == GL_TEXTURE_2D_ARRAY) {
        if (device.hasTextureStorage) {
            glTexStorage3D(target, static_cast<GLsizei>(levelCount), TextureFormat::StorageFormatOf(d.format),
                           static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), layers);
        } else if (compressed) {
            glCompressedTexImage3D(target, static_cast<GLint>(d.baseLevel), row.internalFormat,
                                   static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), layers, 0,
                                   layerBytes(d.width, d.height), nullptr);
        } else {
            glTexImage3D(target, static_cast<GLint>(d.baseLevel), static_cast<GLint>(row.internalFormat),
                         static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), layers, 0, row.pixelFormat,
                         row.pixelType, nullptr);
        }
        if (levelCount > 1) {
            if (d.levels <= 1) {
                // With mutable storage this call also makes the smaller levels, which do not exist
                // yet at this point.
                if (!compressed) glGenerateMipmap(target);
            } else if (!device.hasTextureStorage) {
                // Immutable storage already holds every level; only mutable
                // storage has them made one by one.
                uint32_t w = d.width, h = d.height;
                for (uint32_t j = 1; j < d.levels; ++j) {
                    w = Half(w);
                    h = Half(h);
                    Bind();
                    if (compressed)
                        glCompressedTexImage3D(target, static_cast<GLint>(j), row.internalFormat, static_cast<GLsizei>(w),
                                               static_cast<GLsizei>(h), layers, 0, layerBytes(w, h), nullptr);
                    else
                        glTexImage3D(target, static_cast<GLint>(j), static_cast<GLint>(row.internalFormat),
                                     static_cast<GLsizei>(w), static_cast<GLsizei>(h), layers, 0, row.pixelFormat,
                                     row.pixelType, nullptr);
                }
            }
        }
    } else if (device.hasTextureStorageMultisample) {
        // GL_TRUE asks for the same sample positions in every texel, which GL requires of textures
        // that share a framebuffer with renderbuffers.
        glTexStorage3DMultisample(target, static_cast<GLsizei>(d.samples), TextureFormat::StorageFormatOf(d.format),
                                  static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), layers, GL_TRUE);
    } else {
        glTexImage3DMultisample(target, static_cast<GLsizei>(d.samples), row.internalFormat,
                                static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), layers, GL_TRUE);
    }
    ApplyLevelRange(d);
    return true;
}

}  // namespace kel
