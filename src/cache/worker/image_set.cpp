// Image-set conversion. Each level is decoded on its own and copied to the
// end of what the output holds; the output's size is fixed by the first
// image's level 0 and level count.
#include "cache/worker/image_set.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "cache/image/image.h"
#include "cache/image/png_decoder.h"

namespace kel {
namespace {

// Bytes of levels 0..levels-1 of a width by height image, each level halved.
uint64_t ChainSize(uint64_t width, uint64_t height, uint32_t levels) {
    uint64_t size = 0;
    for (uint32_t k = 0; k < levels && k < 64; ++k) size += (width >> k) * (height >> k) * 4;
    return size;
}

}  // namespace

bool DecodeImageSet(ByteBuffer& buffer) {
    ByteBuffer output;
    const bool complete = DecodeImageSet(output, buffer);
    buffer = std::move(output);
    return complete;
}

bool DecodeImageSet(ByteBuffer& out, const ByteBuffer& set) {
    assert(&out != &set);
    const uint8_t* in = set.Data();
    const uint64_t inLength = set.Length();
    ByteBuffer output;
    // Whatever stops the conversion, out takes the output made so far.
    auto finish = [&](bool complete) {
        output.SetPosition(0);
        out = std::move(output);
        return complete;
    };
    if (inLength == 0) return finish(false);
    const uint32_t images = in[0];
    if (images == 0) return finish(true);

    uint64_t at = 1;
    uint32_t levels0 = 0;
    uint64_t chain = 0;
    uint64_t writeAt = 9;
    for (uint32_t i = 0; i < images; ++i) {
        if (at >= inLength) return finish(false);
        const uint32_t levels = in[at++];
        // Without a level 0 the first image gives no size, and no output.
        if (i == 0 ? levels == 0 : levels != levels0) return finish(false);
        for (uint32_t k = 0; k < levels; ++k) {
            if (inLength - at < 4) return finish(false);
            const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(in[at]) << 24 |
                                                   static_cast<uint32_t>(in[at + 1]) << 16 |
                                                   static_cast<uint32_t>(in[at + 2]) << 8 | in[at + 3]);
            at += 4;
            if (n < 0 || static_cast<uint64_t>(n) > inLength - at) return finish(false);
            // The decoder sees this level's bytes only, never the next level's.
            ByteBuffer png(static_cast<uint64_t>(n));
            if (n > 0) std::memcpy(png.Data(), in + at, static_cast<size_t>(n));
            at += static_cast<uint64_t>(n);
            Image level;
            if (!DecodePngRgba(level, png)) return finish(false);
            if (k == 0) {
                const uint64_t imageChain = ChainSize(static_cast<uint64_t>(level.width),
                                                      static_cast<uint64_t>(level.height), levels);
                if (i == 0) {
                    const uint64_t total = images * imageChain + 9;
                    // A damaged header must not make the worker take gigabytes.
                    if (total > kMaxImageSetBytes) return finish(false);
                    output.Resize(total);
                    std::memset(output.Data(), 0, total);
                    output.WriteU8(static_cast<uint8_t>(levels));
                    output.WriteU32(static_cast<uint32_t>(level.width));
                    output.WriteU32(static_cast<uint32_t>(level.height));
                    levels0 = levels;
                    chain = imageChain;
                } else if (imageChain != chain) {
                    return finish(false);
                }
            }
            // A level of another size than (W >> k) by (H >> k) moves the
            // levels after it; nothing is written past the output's end.
            const uint64_t bytes = level.ByteCount();
            const uint64_t room = output.Length() - writeAt;
            const uint64_t copied = bytes < room ? bytes : room;
            if (copied > 0) std::memcpy(output.Data() + writeAt, level.pixels, copied);
            writeAt += copied;
        }
    }
    return finish(true);
}

}  // namespace kel
