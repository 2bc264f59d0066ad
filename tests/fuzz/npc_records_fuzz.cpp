// Records of NPCs from outside: the decoder, its finishing step and the
// record's own operations over any bytes. A damaged record must fail, never
// read past its end or size anything past what its bytes can hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "defs/types/npc_definition.h"
#include "record_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::fuzz::DecodeRecord<kel::NpcDefinition>(data, size);
    return 0;
}
