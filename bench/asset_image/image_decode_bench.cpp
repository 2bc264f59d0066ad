// Sprites and PNG images decoded per second on one worker and on six
// (std::thread), each beside a peer measured in the same run: a memcpy of the
// same decoded byte count for the sprite forms, libpng's own simplified
// reader for the PNG path. The ratio of the two "images" rates is the figure.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cache/image/png_decoder.h"
#include "asset/image/sprite_decoder.h"
#include "core/text/byte_buffer.h"
#include "gamedata/image_encoders.h"

namespace kel {
namespace {

// Picture() stores x and y in single bytes, so 256 is the largest side at which red and green
// still give each column and row its own value. A decoded RGBA frame is 256 * 256 * 4 = 262144
// bytes.
constexpr int kSide = 256;
// Several images per worker spread the cost of starting and joining a thread, which is inside the
// timed loop. Six workers handle 96 images per iteration.
constexpr int kPerWorker = 16;

// Rows run from y = 0, four bytes a pixel in R, G, B, A order. Pixel (20, 3) is 20, 3, 16, 255,
// since 20 ^ 3 = 23 and the mask keeps 16. The first eight columns have alpha 0, so both
// transparent and opaque pixels occur.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            rgba.insert(rgba.end(),
                        {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                         static_cast<uint8_t>((x ^ y) & 0xF0), static_cast<uint8_t>(x < 8 ? 0 : 255)});
    return rgba;
}

// Encoded on the first call, which happens while Run's arguments are evaluated and so before its
// timed loop. Afterwards the workers only read it and need no lock.
const std::vector<uint8_t>& PaletteSprite() {
    static const std::vector<uint8_t> file = [] {
        gamedata::PaletteSpriteFrame frame;
        frame.width = frame.height = kSide;
        // Indices cycle through 1 to 200 and never use 0: i = 199 gives 200, i = 200 gives 1
        // again.
        for (int i = 0; i < kSide * kSide; ++i) frame.indices.push_back(static_cast<uint8_t>(i % 200 + 1));
        frame.alpha.assign(static_cast<size_t>(kSide) * kSide, 200);
        std::vector<uint32_t> colours;
        for (uint32_t c = 0; c < 200; ++c) colours.push_back(c * 0x010203 + 1);
        return gamedata::EncodePaletteSprite(kSide, kSide, colours, {frame});
    }();
    return file;
}

const std::vector<uint8_t>& DirectSprite() {
    static const std::vector<uint8_t> file = gamedata::EncodeDirectSprite(kSide, kSide, 1, {Picture()});
    return file;
}

const std::vector<uint8_t>& Png() {
    static const std::vector<uint8_t> file =
        gamedata::EncodePng(kSide, kSide, Picture(), PNG_COLOR_TYPE_RGB_ALPHA, 8);
    return file;
}

// The copy into a new buffer is part of the timed work; CopyOnce makes the same one, so it weighs
// on both sides.
void DecodeSpriteOnce(const std::vector<uint8_t>& file) {
    ByteBuffer buffer(file.size());
    std::memcpy(buffer.Data(), file.data(), file.size());
    ImageList frames;
    // Work functions have no benchmark state to report through, so a failed decode ends the
    // process rather than being counted as a fast image.
    if (!DecodeSprite(frames, buffer)) std::abort();
    benchmark::DoNotOptimize(frames[0].pixels);
}

void DecodePngOnce(const std::vector<uint8_t>& file) {
    ByteBuffer buffer(file.size());
    std::memcpy(buffer.Data(), file.data(), file.size());
    Image image;
    if (!DecodePngRgba(image, buffer)) std::abort();
    benchmark::DoNotOptimize(image.pixels);
}

// The peer of the sprite forms: the file copied in, then the decoded bytes written once.
void CopyOnce(const std::vector<uint8_t>& file) {
    ByteBuffer buffer(file.size());
    std::memcpy(buffer.Data(), file.data(), file.size());
    std::vector<uint8_t> out(static_cast<size_t>(kSide) * kSide * 4);
    std::memcpy(out.data(), buffer.Data(), std::min(out.size(), file.size()));
    if (out.size() > file.size()) std::memset(out.data() + file.size(), 1, out.size() - file.size());
    benchmark::DoNotOptimize(out.data());
}

void LibpngOnce(const std::vector<uint8_t>& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) std::abort();
    // Set between the two calls: the first fills in the file's own format, and the second converts
    // to the one asked for here. PNG_IMAGE_SIZE reads this field too, so the buffer is sized after
    // it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) == 0) std::abort();
    benchmark::DoNotOptimize(out.data());
}

template <void (*Work)(const std::vector<uint8_t>&)>
void Run(benchmark::State& state, const std::vector<uint8_t>& file) {
    const int workers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (workers == 1) {
            for (int i = 0; i < kPerWorker; ++i) Work(file);
            continue;
        }
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                for (int i = 0; i < kPerWorker; ++i) Work(file);
            });
        for (std::thread& t : threads) t.join();
    }
    // kIsRate divides the total by the elapsed time: 10 iterations with six workers are 960
    // images, or 480 per second over 2 s.
    state.counters["images"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * workers * kPerWorker, benchmark::Counter::kIsRate);
}

void BM_PaletteSprite(benchmark::State& s) {
    Run<DecodeSpriteOnce>(s, PaletteSprite());
}
void BM_PaletteSpritePeerMemcpy(benchmark::State& s) {
    Run<CopyOnce>(s, PaletteSprite());
}
void BM_DirectSprite(benchmark::State& s) {
    Run<DecodeSpriteOnce>(s, DirectSprite());
}
void BM_DirectSpritePeerMemcpy(benchmark::State& s) {
    Run<CopyOnce>(s, DirectSprite());
}
void BM_Png(benchmark::State& s) {
    Run<DecodePngOnce>(s, Png());
}
void BM_PngPeerLibpng(benchmark::State& s) {
    Run<LibpngOnce>(s, Png());
}

// With six workers the benchmark thread mostly sleeps in join, so its own processor time would
// make the rate far too high; wall time covers the workers.
BENCHMARK(BM_PaletteSprite)->Arg(1)->Arg(6)->UseRealTime();
BENCHMARK(BM_PaletteSpritePeerMemcpy)->Arg(1)->Arg(6)->UseRealTime();
BENCHMARK(BM_DirectSprite)->Arg(1)->Arg(6)->UseRealTime();
BENCHMARK(BM_DirectSpritePeerMemcpy)->Arg(1)->Arg(6)->UseRealTime();
BENCHMARK(BM_Png)->Arg(1)->Arg(6)->UseRealTime();
BENCHMARK(BM_PngPeerLibpng)->Arg(1)->Arg(6)->UseRealTime();

}  // namespace
}  // namespace kel
