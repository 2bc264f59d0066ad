// Sound files of either form with any bytes: the header read either throws a
// KelException or gives a table and data offset that lie inside the file, and
// an ordinary header asks for no more decoded sound than the cache holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/sound_asset.h"
#include "core/diag/kel_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool streamed : {false, true}) {
        try {
            const kel::SoundFileHeader h = kel::ReadSoundFileHeader(data, size, 1, streamed);
            if (h.dataOffset > size || h.dataOffset != 24 + 8 * h.segmentGroups.size()) std::abort();
            // Its decoded planes must fit the sound cache.
            if (!streamed && (h.frames == 0 || h.channels < 1 || h.channels > 2 ||
                              uint64_t{h.frames} * h.channels * 4 > uint64_t{kel::kSoundCacheBytes}))
                std::abort();
        } catch (const kel::KelException&) {
        }
    }
    return 0;
}
