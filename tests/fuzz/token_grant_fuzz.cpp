// The token grant the login server hands over in its handshake, after the
// cipher: five texts and a 64-bit value, or a KelException naming the cut.
#include <cstddef>
#include <cstdint>

#include "core/diag/kel_exception.h"
#include "web/web_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::TokenGrant grant;
    try {
        kel::DecodeTokenGrant(data, size, grant);
    } catch (const kel::KelException&) {
    }
    return 0;
}
