// The per-pass draw states: the requests give up their records from pass 6 down.
#include "render/pass_draw_states.h"

namespace kel {

PassDrawStates::~PassDrawStates() {
    for (int32_t pass = kPassCount - 1; pass >= 0; --pass) requests[pass].entry.Reset();
}

}  // namespace kel
