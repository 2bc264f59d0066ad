// The texture cache's loaders and its two LRU caches. Loaders fetch file 0 of
// the texture's group, parse its container and hand back a `TexturePixels`;
// a container that fails its checks is a failed load, logged once.
#include "asset/texture/texture_cache.h"

#include <algorithm>
#include <cstring>

#include "cache/image/image.h"
#include "asset/image/sprite_decoder.h"
#include "asset/texture/texture_containers.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "gl/render_state_presets.h"

namespace kel {
namespace {

// Turns a texture id into decoded pixels or a GL texture. Load picks a container from the flags,
// its loader fetches the file through Fetch and parses it, and a LoadStatus travels back up;
// results other than kReady become an empty handle and are not cached. GetPixels and Get put a
// least-recently-used cache in front of that path, while GetCubeMap loads anew on each call. Sizes
// are checked against the decoded data before a raw pointer goes to the GL layer.
const SamplerState& DefaultSampler() {
    static const RenderStatePresets fallback;
    const RenderStatePresets* presets = RenderStatePresets::Get();
    return (presets != nullptr ? *presets : fallback).sampler[kSamplerDefault];
}

// A strip of N square slices side by side becomes an N x N x N volume; false
// when the strip is not that shape or is short.
bool StripToVolume(const TexturePixels& strip, std::vector<uint8_t>& volume, uint32_t& n) {
    if (strip.height == 0) return false;
    // For N slices of side N the strip is N x N wide and N high, so the quotient is N: 256 x 16
    // gives 16. With n no greater than the height, n x n is no greater than the width, and the
    // reads below stay inside the strip.
    n = strip.width / strip.height;
    if (n == 0 || n > strip.height) return false;
    // The first factor is 64 bits wide so the product does not wrap: 65536 x 65536 x 4 would be 0
    // in 32 bits. Both the declared size and the real buffer must cover it.
    const uint64_t stripBytes = uint64_t{strip.width} * strip.height * 4;
    if (stripBytes > strip.byteSize || stripBytes > strip.data.size()) return false;
    volume.resize(size_t{n} * n * n * 4);
    const uint8_t* src = strip.data.data();
    uint8_t* out = volume.data();
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                // Slice z starts z x n texels into each row. With n = 16 and width 256, z = 2, y =
                // 1, x = 3 is texel 256 + 32 + 3 = 291, byte 1164. The output runs x fastest, then
                // y, then z, as GL reads volume data.
                const size_t from = (size_t{y} * strip.width + size_t{z} * n + x) * 4;
                std::memcpy(out, src + from, 4);
                out += 4;
            }
    return true;
}

}  // namespace

// The id fills the low 32 bits, the kind sets one bit from 32 up, and the flags start at bit 40.
// Casting the id to unsigned first keeps a negative one from spreading ones over the upper half.
// Kind values must stay below 8 to keep clear of the flags.
uint64_t TextureCache::PixelKey(TextureKind kind, int32_t id, uint32_t flags) {
    return uint64_t{static_cast<uint32_t>(id)} | (uint64_t{1} << (static_cast<uint32_t>(kind) + 32)) |
           (uint64_t{flags} << 40);
}

// Bit 32 marks a volume here, which moves the kind bits up by one, so kind values must stay below
// 7. The same id can thus be cached both flat and as a volume.
uint64_t TextureCache::TextureKey(TextureKind kind, int32_t id, uint32_t flags, bool volume) {
    return uint64_t{static_cast<uint32_t>(id)} | (uint64_t{1} << (static_cast<uint32_t>(kind) + 33)) |
           (volume ? uint64_t{1} << 32 : 0) | (uint64_t{flags} << 40);
}

void TextureCache::NoteFailure(const char* container, int32_t id, const char* why) {
    // The key is the id plus the first letter of the container name. The names passed in this code
    // start with different letters; a new one sharing a letter would silence the other's message
    // for the same id.
    const uint64_t key = (uint64_t{static_cast<uint32_t>(id)} << 8) | static_cast<uint8_t>(container[0]);
    if (!reported_.insert(key).second) return;
    Logger::Instance().Log("Texture %d: the %s container is damaged (%s); the texture is left out", id, container,
                           why);
}

// `out` is set for use only on kReady. Without a source the answer is kNotYet rather than a
// failure, so callers can ask again after SetSource.
LoadStatus TextureCache::Fetch(SharedRef<ByteBuffer>& out, uint32_t archive, int32_t id) {
    if (source_ == nullptr) return LoadStatus::kNotYet;
    const uint32_t group = static_cast<uint32_t>(id);
    const LoadStatus present = source_->EnsureGroupLoaded(archive, group);
    if (present != LoadStatus::kReady) return present;
    const LoadStatus status = source_->RequestFile(out, archive, group);
    // A ready status with no buffer counts as failed, which lets the loaders dereference the file
    // without a check of their own.
    if (status == LoadStatus::kReady && !out) return LoadStatus::kFailed;
    return status;
}

LoadStatus TextureCache::LoadRaw(TexturePixels& out, TextureKind kind, int32_t id) {
    const bool image = kind == TextureKind::Image;
    SharedRef<ByteBuffer> file;
    const LoadStatus status = Fetch(file, image ? kImageArchive : kRawTextureArchive, id);
    if (status != LoadStatus::kReady) return status;
    if (image) {
        // A sprite-format picture: its first frame as RGBA, one level.
        Image frame;
        if (!DecodeSpriteFirstFrame(frame, *file, id)) return LoadStatus::kFailed;
        // The pixels are copied because `frame` ends with this block while `out` lives on.
        out.data.assign(frame.pixels, frame.pixels + frame.ByteCount());
        out.byteSize = static_cast<uint32_t>(frame.ByteCount());
        out.levelCount = 1;
        out.width = static_cast<uint32_t>(frame.width);
        out.height = static_cast<uint32_t>(frame.height);
        return LoadStatus::kReady;
    }
    // The parser reports damage by throwing; the exception ends here as a status. `out` may be
    // partly filled by then, so callers must drop it unless the status is kReady.
    try {
        ParseRawTexture(file->Data(), file->Length(), kind, out);
    } catch (const KelException& e) {
        NoteFailure("raw", id, e.Message());
        return LoadStatus::kFailed;
    }
    return LoadStatus::kReady;
}

LoadStatus TextureCache::LoadDds(TexturePixels& out, TextureKind kind, int32_t id, uint32_t flags) {
    // Pictures come only through LoadRaw, which has their archive and decoder; the other two
    // loaders refuse the kind before fetching anything.
    if (kind == TextureKind::Image) return LoadStatus::kFailed;
    SharedRef<ByteBuffer> file;
    const LoadStatus status = Fetch(file, kDdsArchive, id);
    if (status != LoadStatus::kReady) return status;
    try {
        ParseDdsTexture(file->Data(), file->Length(), kind, flags, out);
    } catch (const KelException& e) {
        NoteFailure("DDS", id, e.Message());
        return LoadStatus::kFailed;
    }
    return LoadStatus::kReady;
}

LoadStatus TextureCache::LoadKtx(TexturePixels& out, TextureKind kind, int32_t id) {
    if (kind == TextureKind::Image) return LoadStatus::kFailed;
    SharedRef<ByteBuffer> file;
    const LoadStatus status = Fetch(file, kKtxArchive, id);
    if (status != LoadStatus::kReady) return status;
    try {
        ParseKtxTexture(file->Data(), file->Length(), kind, out);
    } catch (const KelException& e) {
        NoteFailure("KTX", id, e.Message());
        return LoadStatus::kFailed;
    }
    return LoadStatus::kReady;
}

LoadStatus TextureCache::Load(TexturePixels& out, TextureKind kind, int32_t id, uint32_t flags) {
    switch (ContainerOf(flags)) {
        case TextureContainer::Raw:
            return LoadRaw(out, kind, id);
        case TextureContainer::Ktx:
            return LoadKtx(out, kind, id);
        // DDS leaves the switch, so a container value matching no case also ends in LoadDds and
        // every path returns a status.
        case TextureContainer::Dds:
            break;
    }
    return LoadDds(out, kind, id, flags);
}

const SharedRef<TexturePixels>& TextureCache::GetPixels(TextureKind kind, int32_t id, uint32_t flags) {
    const uint64_t key = PixelKey(kind, id, flags);
    if (SharedRef<TexturePixels>* hit = pixels_.Find(key)) return *hit;
    SharedRef<TexturePixels> pixels = MakeShared<TexturePixels>();
    if (Load(*pixels, kind, id, flags) != LoadStatus::kReady) return SharedRef<TexturePixels>::Empty;
    // The charge is read before the handle is moved into Insert. It counts bytes against
    // kPixelCapacity: a one-level 256 x 256 RGBA texture is 262144, so 64 of them reach the limit.
    const int64_t charge = pixels->byteSize;
    return pixels_.Insert(key, std::move(pixels), charge);
}

// Looks in the GL texture cache, then loads and builds a volume, a cube or a flat texture. Each
// entry is charged 1, so kTextureCapacity counts textures, not bytes.
const SharedRef<Texture>& TextureCache::Get(TextureKind kind, int32_t id, uint32_t flags, bool generateMips,
                                            bool volume) {
    const uint64_t key = TextureKey(kind, id, flags, volume);
    if (SharedRef<Texture>* hit = textures_.Find(key)) return *hit;
    // Loaded into a local rather than through GetPixels, so the decoded data does not stay in the
    // pixel cache beside its GL copy.
    TexturePixels pixels;
    if (Load(pixels, kind, id, flags) != LoadStatus::kReady) return SharedRef<Texture>::Empty;
    // The device layer reads "mipmaps" as "has a chain": stored levels count.
    const bool mips = generateMips || pixels.levelCount > 1;
    SharedRef<Texture> texture;
    if (volume) {
        std::vector<uint8_t> texels;
        uint32_t n = 0;
        if (!StripToVolume(pixels, texels, n)) {
            NoteFailure("volume", id, "the image is not a strip of square slices");
            return SharedRef<Texture>::Empty;
        }
        TextureDesc desc;
        desc.width = desc.height = desc.depth = n;
        desc.format = Texture::FormatFromImageFlags(flags, false);
        desc.samples = 1;
        desc.levels = pixels.levelCount;
        desc.mipmaps = pixels.levelCount == 1 && generateMips ? 1 : 0;
        TextureLevelList levels;
        levels.Add(texels.data());
        SharedRef<Texture3D> made = MakeShared<Texture3D>();
        made->Create(desc, &levels);
        made->ApplySampler(DefaultSampler());
        texture = made;
    } else if (kind == TextureKind::Cube) {
        // The upload gets a bare pointer with no length, so the size of all six faces with their
        // levels is checked first.
        if (ChainBytes(pixels, Texture::FormatFromImageFlags(flags, true), 6) > pixels.data.size()) {
            NoteFailure("cube", id, "its faces are shorter than the format asks");
            return SharedRef<Texture>::Empty;
        }
        SharedRef<TextureCube> made = TextureCube::CreateFromImage(pixels.width, pixels.height, pixels.data.data(),
                                                                   pixels.levelCount, mips, flags);
        texture = made;
    } else {
        // Null means the data can be uploaded; otherwise the text is the reason passed to the log.
        const char* why = FlatUploadProblem(pixels, Texture::FormatFromImageFlags(flags, false));
        if (why != nullptr) {
            NoteFailure("flat", id, why);
            return SharedRef<Texture>::Empty;
        }
        SharedRef<Texture2D> made = MakeShared<Texture2D>();
        made->CreateFromImage(pixels.width, pixels.height, pixels.data.data(), pixels.levelCount,
                              static_cast<int32_t>(pixels.byteSize), mips, true, false, flags);
        made->ApplySampler(DefaultSampler());
        texture = made;
    }
    // The decoded block goes with `pixels` once the upload is done.
    return textures_.Insert(key, std::move(texture), 1);
}

SharedRef<TextureCube> TextureCache::GetCubeMap(int32_t environment, uint32_t flags, bool generateMips) {
    if (environments_ == nullptr || environments_->records.empty()) return SharedRef<TextureCube>();
    const EnvironmentRecord* record = nullptr;
    // An index out of range, or a record not in use, falls back to the default record. With three
    // records, both -1 and 5 do so.
    if (environment >= 0 && static_cast<size_t>(environment) < environments_->records.size() &&
        environments_->records[static_cast<size_t>(environment)].inUse)
        record = &environments_->records[static_cast<size_t>(environment)];
    else if (environments_->defaultRecord.inUse)
        record = &environments_->defaultRecord;
    // A chosen record that is suppressed or has no cube map gives an empty handle; the default is
    // not tried in its place.
    if (record == nullptr || record->suppress || !record->hasCubeMap) return SharedRef<TextureCube>();
    TexturePixels pixels;
    // The order matters: the size check reads `pixels`, which is filled only once Load has
    // returned kReady.
    if (Load(pixels, TextureKind::Cube, record->cubeMapId, flags) != LoadStatus::kReady ||
        ChainBytes(pixels, Texture::FormatFromImageFlags(flags, true), 6) > pixels.data.size())
        return SharedRef<TextureCube>();
    return TextureCube::CreateFromImage(pixels.width, pixels.height, pixels.data.data(), pixels.levelCount,
                                        generateMips || pixels.levelCount > 1, flags);
}

}  // namespace kel
