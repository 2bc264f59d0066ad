// Every server packet kind the client handles, one after another with any
// bytes, applied to one client state made as the application makes it, with
// the client tick's and the frame's steps after each: a packet may set up
// what a later one of another kind reads (a region for a tile path, a zone
// base for a tile sound, an interface for its changes). Whatever they say,
// the lists keep their limits and the view stays one that can be drawn.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client_state_fuzz_support.h"

namespace {

// The opcodes with a handler in the client's table, in ascending order.
const std::vector<int32_t>& HandledOpcodes() {
    static const std::vector<int32_t> opcodes = [] {
        kel::fuzz::ClientState state;
        std::vector<int32_t> out;
        for (int32_t op = 0; op < kel::kServerPacketKindCount; ++op)
            if (state.handlers.Handler(op)) out.push_back(op);
        return out;
    }();
    return opcodes;
}

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload];
// the kind index picks among the handled opcodes in ascending order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<int32_t>& opcodes = HandledOpcodes();
    kel::fuzz::ClientState state;
    kel::fuzz::ApplyPackets(state, data, size, opcodes.data(), opcodes.size());
    return 0;
}
