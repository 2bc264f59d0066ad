// The login server's final replies and variable chunks: any bytes either
// decode or are refused with a KelException, never read out of bounds. The
// first byte picks the decoder: a lobby reply, a game reply or a chunk whose
// variable types follow the ids.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/diag/kel_exception.h"
#include "web/login_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pick = data[0] % 3;
    const uint32_t seed[4] = {1, 2, 3, 4};
    kel::IsaacCipher in;
    in.Init(seed);
    try {
        if (pick < 2) {
            kel::DecodeFinalReply(pick == 0 ? 1 : 2, data + 1, size - 1, &in, 1000);
        } else {
            std::vector<kel::LoginVar> vars;
            // Ids choose their type so that each value form is reached; 7 has no definition.
            auto types = [](uint16_t id) { return id % 8 == 7 ? -1 : static_cast<int32_t>(id % 4); };
            kel::DecodeVarChunk(data + 1, size - 1, types, vars);
        }
    } catch (const kel::KelException&) {
    }
    return 0;
}
