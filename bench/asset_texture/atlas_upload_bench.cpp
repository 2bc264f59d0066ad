// The atlas's per-frame upload on a real GL context (run it under xvfb-run):
// a set of 64 x 64 RGBA8 textures whose data arrives a share a frame, each
// share streamed by `TextureAtlasSet::UploadPending` in its frame, against the
// same levels sent with plain glTexSubImage2D at the same places. Each frame
// ends with the staged sends run and the GPU caught up, and the frames after a
// set run until its last staged sends are in GL. Counters: the atlas's and the
// peer's MB/s, their ratio, and the bytes and frames of a set. A second row
// sends the peer's levels from a pixel-unpack buffer as well: the ceiling of
// any staged path on the driver at hand.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "../gl_bench_window.h"
#include "asset/texture/texture_atlas_set.h"
#include "asset/texture/texture_cache.h"
#include "core/memory/shared_block.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/textures/pixel_buffer_pool.h"

namespace kel {
namespace {

constexpr uint32_t kSide = 64;
constexpr int32_t kTextures = 48;

GlBenchWindow& Rig() {
    static GlBenchWindow rig("atlas bench", 64);
    return rig;
}

// Raw RGBA chains held in memory; every group present.
class HeldTextures final : public TextureGroupSource {
public:
    LoadStatus EnsureGroupLoaded(uint32_t, uint32_t group) override {
        return files.count(group) ? LoadStatus::kReady : LoadStatus::kFailed;
    }
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t, uint32_t group) override {
        const std::vector<uint8_t>& bytes = files.at(group);
        out = MakeShared<ByteBuffer>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), out->Data());
        return LoadStatus::kReady;
    }
    std::map<uint32_t, std::vector<uint8_t>> files;
};

std::vector<uint8_t> RawChain(uint32_t seed, uint32_t& levels) {
    levels = 0;
    std::vector<uint8_t> file{0, 0, 0, 0, kSide, 0, 0, 0, kSide};
    for (uint32_t s = kSide; s >= 1; s /= 2, ++levels)
        for (uint32_t i = 0; i < s * s * 4; ++i) file.push_back(static_cast<uint8_t>(i * 7 + seed));
    file[0] = static_cast<uint8_t>(levels);
    return file;
}

struct AtlasRig {
    AtlasRig() : cache(&source), registry(&cache) {
        registry.parameters.cellSize = 64;
        registry.parameters.cellsPerRow = 32;
        uint32_t levels = 0;
        std::vector<MaterialRequest> list;
        for (int32_t i = 0; i < kTextures; ++i) {
            source.files[static_cast<uint32_t>(100 + i)] = RawChain(static_cast<uint32_t>(i), levels);
            MaterialRequest r;
            r.materialId = i;
            r.textures[0] = 100 + i;
            r.sizes[0] = kSide;
            list.push_back(r);
        }
        set = TextureSet::Request(registry, 1, list);
        for (int32_t i = 0; i < kTextures; ++i)
            cache.GetPixels(TextureKind::Plain, 100 + i, set->atlas->flags);
    }
    // Textures first .. first + count - 1 pending again, their data in the
    // cache: as if it had arrived in this frame.
    void Arrive(int32_t first, int32_t count) {
        TextureAtlas& atlas = *set->atlas;
        for (int32_t i = first; i < first + count && i < kTextures; ++i) atlas.pendingUploads[100 + i] = 0;
        atlas.dirty = true;
    }
    HeldTextures source;
    TextureCache cache;
    TextureAtlasSet registry;
    SharedRef<TextureSet> set;
};

void Finish() {
    Rig().device->RunPerFrameResources();
    glFinish();
}

void BM_AtlasUploadPerFrame(benchmark::State& state) {
    if (!Rig().context) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    AtlasRig rig;
    const int32_t share = static_cast<int32_t>(state.range(0));
    TextureAtlas& atlas = *rig.set->atlas;
    // The peer sends the very levels the atlas sends, at the same places.
    std::vector<std::pair<const AtlasTextureRecord*, SharedRef<TexturePixels>>> plain;
    for (int32_t i = 0; i < kTextures; ++i)
        plain.emplace_back(&atlas.textures.at(100 + i),
                           rig.cache.GetPixels(TextureKind::Plain, 100 + i, atlas.flags));

    double atlasSeconds = 0, plainSeconds = 0;
    uint64_t atlasBytes = 0, plainBytes = 0, frames = 0, sendFrames = 0;
    for (auto _ : state) {
        atlas.recentlyUploaded.clear();
        // A frame for each share of the set.
        for (int32_t first = 0; first < kTextures; first += share) {
            rig.Arrive(first, share);
            const uint64_t before = atlas.uploadedBytes;
            const auto start = std::chrono::steady_clock::now();
            rig.registry.UploadPending();
            Finish();
            atlasSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            atlasBytes += atlas.uploadedBytes - before;
            ++frames;
        }
        // The last frames' staged sends go in the frames after: the set is
        // in GL only then, and a next set would otherwise supersede them.
        while (!atlas.atlasTexture_->batches.empty()) {
            const auto start = std::chrono::steady_clock::now();
            Finish();
            atlasSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++sendFrames;
        }
        const auto start = std::chrono::steady_clock::now();
        for (auto& [record, pixels] : plain) {
            uint64_t offset = 0;
            glBindTexture(GL_TEXTURE_2D, atlas.atlasTexture_->Name());
            for (uint32_t l = 0; l < pixels->levelCount && l < atlas.atlasLevels; ++l) {
                const uint32_t s = kSide >> l;
                glTexSubImage2D(
                    GL_TEXTURE_2D, static_cast<GLint>(l), static_cast<GLint>((record->column * 64u) >> l),
                    static_cast<GLint>((record->row * 64u) >> l), static_cast<GLsizei>(s),
                    static_cast<GLsizei>(s), GL_RGBA, GL_UNSIGNED_BYTE, pixels->data.data() + offset);
                offset += uint64_t{s} * s * 4;
            }
            plainBytes += offset;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
        plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double atlasRate = static_cast<double>(atlasBytes) / atlasSeconds / 1e6;
    const double plainRate = static_cast<double>(plainBytes) / plainSeconds / 1e6;
    state.counters["atlas_MBps"] = atlasRate;
    state.counters["plain_MBps"] = plainRate;
    state.counters["atlas_over_plain"] = atlasRate / plainRate;
    state.counters["frame_bytes"] = static_cast<double>(atlasBytes) / static_cast<double>(frames);
    state.counters["frames_per_set"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["send_frames_per_set"] =
        static_cast<double>(sendFrames) / static_cast<double>(state.iterations());
}
// Arrivals: three textures a frame (64 KiB of chains), then the whole set in
// one frame.
BENCHMARK(BM_AtlasUploadPerFrame)->Arg(3)->Arg(kTextures)->Unit(benchmark::kMillisecond);

// The same levels at the same places sent by plain glTexSubImage2D twice in a
// run: from client memory, and from one pixel-unpack buffer that holds them
// back to back, the texture bound once. The driver's cost of a send from a
// buffer is what any staged upload pays at least, so `pbo_over_plain` is the
// most the atlas's ratio can reach on this driver. A third send copies the
// levels into the mapped buffer first, as staging does: `staged_over_plain`
// is what a staged path reaches with no other cost.
void BM_PlainFromPixelBuffer(benchmark::State& state) {
    if (!Rig().context) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    AtlasRig rig;
    TextureAtlas& atlas = *rig.set->atlas;
    std::vector<std::pair<const AtlasTextureRecord*, SharedRef<TexturePixels>>> plain;
    for (int32_t i = 0; i < kTextures; ++i)
        plain.emplace_back(&atlas.textures.at(100 + i),
                           rig.cache.GetPixels(TextureKind::Plain, 100 + i, atlas.flags));
    // Every level either send takes, in send order.
    std::vector<uint8_t> levels;
    for (auto& [record, pixels] : plain) {
        uint64_t offset = 0;
        for (uint32_t l = 0; l < pixels->levelCount && l < atlas.atlasLevels; ++l)
            offset += uint64_t{kSide >> l} * (kSide >> l) * 4;
        levels.insert(levels.end(), pixels->data.begin(), pixels->data.begin() + static_cast<long>(offset));
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(levels.size()), levels.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    const auto send = [&](bool fromBuffer) {
        uintptr_t bufferOffset = 0;
        glBindTexture(GL_TEXTURE_2D, atlas.atlasTexture_->Name());
        for (auto& [record, pixels] : plain) {
            uint64_t offset = 0;
            for (uint32_t l = 0; l < pixels->levelCount && l < atlas.atlasLevels; ++l) {
                const uint32_t s = kSide >> l;
                const void* from = fromBuffer ? reinterpret_cast<const void*>(bufferOffset + offset)
                                              : pixels->data.data() + offset;
                glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(l),
                                static_cast<GLint>((record->column * 64u) >> l),
                                static_cast<GLint>((record->row * 64u) >> l), static_cast<GLsizei>(s),
                                static_cast<GLsizei>(s), GL_RGBA, GL_UNSIGNED_BYTE, from);
                offset += uint64_t{s} * s * 4;
            }
            bufferOffset += offset;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    };
    double plainSeconds = 0, bufferSeconds = 0, stagedSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        send(false);
        plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        send(true);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        bufferSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A staged send copies the bytes into a mapped buffer first.
        start = std::chrono::steady_clock::now();
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        void* mapped = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(levels.size()),
                                        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        if (mapped != nullptr) std::memcpy(mapped, levels.data(), levels.size());
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        send(true);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        stagedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    glDeleteBuffers(1, &buffer);
    const double bytes = static_cast<double>(levels.size()) * static_cast<double>(state.iterations());
    state.counters["plain_MBps"] = bytes / plainSeconds / 1e6;
    state.counters["pbo_MBps"] = bytes / bufferSeconds / 1e6;
    state.counters["pbo_over_plain"] = plainSeconds / bufferSeconds;
    state.counters["staged_over_plain"] = plainSeconds / stagedSeconds;
}
BENCHMARK(BM_PlainFromPixelBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    kel::PixelBufferPool::Destroy();
    benchmark::Shutdown();
    return 0;
}
