// Master indexes from outside: the decoder and the signature check with a
// small key, so most inputs reach the big-number step.
#include <cstddef>
#include <cstdint>

#include "cache/client/master_index.h"
#include "core/diag/kel_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kel::MasterIndexKey key =
        kel::MasterIndexKey::FromHex("10001",
                                     "c7f1a9f9b5a0e4c3d2b1a09f8e7d6c5b4a3928170f6e5d4c3b2a1908070605040302010"
                                     "0ffeeddccbbaa99887766554433221101");
    kel::MasterIndex index;
    try {
        kel::VerifyMasterIndex(index, key, data, size);
    } catch (const kel::KelException&) {
    }
    for (uint32_t a = 0; a < 60; ++a) index.Entry(a);
    return 0;
}
