// The opcode loop shared by every definition class. It checks the file's end
// before each opcode byte, and the bounds-checked reads of the class decoders
// throw at the end of the file; both turn into a failed decode whose reason
// the back-end logs.
#include "defs/registry/object/definition.h"

#include <cstdio>

#include "core/diag/kel_exception.h"

namespace kel {
namespace {

thread_local char tDecodeError[512] = "";

}  // namespace

const char* Definition::DecodeError() {
    return tDecodeError;
}

LoadStatus Definition::Decode(ByteBuffer& buffer) {
    return DecodeOpcodes(*this, buffer);
}

void Definition::FailEndedEarly(uint64_t length) {
    std::snprintf(tDecodeError, sizeof tDecodeError,
                  "the file of %llu bytes ends before its closing opcode 0",
                  static_cast<unsigned long long>(length));
}

void Definition::FailOpcode(uint8_t opcode, uint64_t at, const KelException& e) {
    std::snprintf(tDecodeError, sizeof tDecodeError, "opcode %u at offset %llu: %s", opcode,
                  static_cast<unsigned long long>(at), e.Message());
}

}  // namespace kel
