// Sequence and sequence mask files from outside. The first byte picks the
// decoder: even a sequence, odd a mask; the rest is the file. A decoded
// sequence keeps its frame lists and its rate lists paired.
#include <cstddef>
#include <cstdint>

#include "defs/types/records/sequence_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    kel::ByteBuffer file(size - 1);
    if (size > 1) file.WriteBytes(data + 1, size - 1);
    file.SetPosition(0);
    if (data[0] % 2 == 0) {
        kel::SequenceDefinition s(nullptr, 1);
        if (s.Decode(file) != kel::LoadStatus::kReady) return 0;
        s.FinishDecode();
        if (s.frameIds.size() != s.frameDurations.size()) __builtin_trap();
        if (s.frameSounds) {
            const auto& t = *s.frameSounds;
            // A later sound list may be longer or shorter than the volumes and
            // rates sized by the first; readers take a frame past them as absent.
            if (t.rateMin.size() != t.rateMax.size()) __builtin_trap();
        }
    } else {
        kel::SequenceMaskDefinition m(nullptr, 1);
        if (m.Decode(file) != kel::LoadStatus::kReady) return 0;
        if (!m.parts.empty() && m.parts.size() != kel::SequenceMaskDefinition::kPartCount) __builtin_trap();
        if (!m.weights.empty() && m.weights.size() != kel::SequenceMaskDefinition::kPartCount) __builtin_trap();
    }
    return 0;
}
