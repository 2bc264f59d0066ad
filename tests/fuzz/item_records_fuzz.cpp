// Records of items from outside: the decoder, its finishing step and the
// record's own operations over any bytes. A damaged record must fail, never
// read past its end or size anything past what its bytes can hold; a decoded
// one must serve as the template and linked item of every link kind, its
// cost and split count whatever they hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "defs/types/item_definition.h"
#include "record_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::fuzz::DecodeRecord<kel::ItemDefinition>(data, size);
    if (size < 2) return 0;
    kel::ByteBuffer file(size - 1);
    std::memcpy(file.Data(), data + 1, size - 1);
    kel::ItemDefinition source(nullptr, 1);
    if (source.Decode(file) != kel::LoadStatus::kReady) return 0;
    source.FinishDecode();
    for (auto kind : {kel::ItemDefinition::kNoted, kel::ItemDefinition::kFirstDiscard,
                      kel::ItemDefinition::kSecondDiscard, kel::ItemDefinition::kSplit}) {
        kel::ItemDefinition linked(nullptr, 2);
        linked.ApplyLink(kind, source, source, "Drop", "Combine");
    }
    return 0;
}
