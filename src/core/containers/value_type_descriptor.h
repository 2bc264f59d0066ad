// The value type descriptors of typed values: one shared object per kind
// (integer 0, long 1, text 2, position 3), made before the program entry and
// never destroyed. A value's kind is told by the address of its descriptor;
// each descriptor decodes its kind from a ByteBuffer and encodes it back.
#pragma once

#include <cstdint>

namespace kel {

class AnyValue;
class ByteBuffer;

// Immutable and shared by all threads.
class ValueTypeDescriptor {
public:
    enum Kind : int32_t { kInteger = 0, kLong = 1, kText = 2, kPosition = 3 };

    static const ValueTypeDescriptor& Integer();
    static const ValueTypeDescriptor& Long();
    static const ValueTypeDescriptor& Text();
    static const ValueTypeDescriptor& Position();

    virtual int32_t KindNumber() const = 0;
    // Reads a value of this kind at the buffer's position into `value` (setting
    // its descriptor). On truncated input it throws and leaves the position
    // and the value as they were.
    virtual void Decode(ByteBuffer& buffer, AnyValue& value) const = 0;
    // Writes the value's payload; throws, with the position restored, when
    // the buffer has no room.
    virtual void Encode(const AnyValue& value, ByteBuffer& buffer) const = 0;

protected:
    constexpr ValueTypeDescriptor() = default;
    ~ValueTypeDescriptor() = default;
};

}  // namespace kel
