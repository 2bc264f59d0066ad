// The four value type descriptors and their wire forms: integer as a big-endian
// 32-bit value, long as 64-bit, text as a 0-terminated Windows-1252 string
// (UTF-8 inside), position as a level byte and three 32-bit integer coordinates.
#include "core/containers/value_type_descriptor.h"

#include <cmath>

#include "core/containers/any_value.h"
#include "core/text/byte_buffer.h"
#include "core/text/text_conversion.h"

namespace kel {
namespace {

// Reads or writes as a whole: a failure part-way puts the position back.
template <typename Step>
void AtomicStep(ByteBuffer& buffer, Step step) {
    const uint64_t start = buffer.Position();
    try {
        step();
    } catch (...) {
        buffer.SetPosition(start);
        throw;
    }
}

// Coordinates travel as integers; a float outside their range saturates
// instead of converting to an undefined value.
int32_t CoordinateToInt(float f) {
    if (std::isnan(f)) return 0;
    if (f <= -2147483648.0f) return INT32_MIN;
    if (f >= 2147483647.0f) return INT32_MAX;
    return static_cast<int32_t>(f);
}

class IntegerType final : public ValueTypeDescriptor {
public:
    int32_t KindNumber() const override { return kInteger; }
    void Decode(ByteBuffer& buffer, AnyValue& value) const override {
        int32_t v = static_cast<int32_t>(buffer.ReadU32());
        value.SetDescriptor(this);
        value.AssignInt(v);
    }
    void Encode(const AnyValue& value, ByteBuffer& buffer) const override {
        buffer.WriteU32(static_cast<uint32_t>(value.AsInt()));
    }
};

class LongType final : public ValueTypeDescriptor {
public:
    int32_t KindNumber() const override { return kLong; }
    void Decode(ByteBuffer& buffer, AnyValue& value) const override {
        int64_t v = static_cast<int64_t>(buffer.ReadU64());
        value.SetDescriptor(this);
        value.Assign(v);
    }
    void Encode(const AnyValue& value, ByteBuffer& buffer) const override {
        buffer.WriteU64(static_cast<uint64_t>(value.AsLong()));
    }
};

class TextType final : public ValueTypeDescriptor {
public:
    int32_t KindNumber() const override { return kText; }
    void Decode(ByteBuffer& buffer, AnyValue& value) const override {
        PooledString text;
        buffer.ReadPooledString(text);
        value.FromString(std::move(text));
        value.SetDescriptor(this);
    }
    void Encode(const AnyValue& value, ByteBuffer& buffer) const override {
        const PooledString& text = value.AsString();
        AtomicStep(buffer, [&] {
            size_t position = 0;
            const size_t limit = text.Length();
            while (position < limit) {
                uint32_t codePoint = DecodeUtf8CodePoint(text.Begin(), position, limit);
                // A broken sequence decodes to 0, which would end the string early.
                if (codePoint != 0) buffer.WriteU8(Cp1252FromCodePoint(codePoint));
            }
            buffer.WriteU8(0);
        });
    }
};

class PositionType final : public ValueTypeDescriptor {
public:
    int32_t KindNumber() const override { return kPosition; }
    void Decode(ByteBuffer& buffer, AnyValue& value) const override {
        AnyValuePosition p;
        AtomicStep(buffer, [&] {
            p.level = buffer.ReadU8();
            p.x = static_cast<float>(static_cast<int32_t>(buffer.ReadU32()));
            p.y = static_cast<float>(static_cast<int32_t>(buffer.ReadU32()));
            p.z = static_cast<float>(static_cast<int32_t>(buffer.ReadU32()));
        });
        value.SetDescriptor(this);
        value.AssignPosition(p);
    }
    void Encode(const AnyValue& value, ByteBuffer& buffer) const override {
        const AnyValuePosition& p = value.AsPosition();
        AtomicStep(buffer, [&] {
            buffer.WriteU8(static_cast<uint8_t>(p.level));
            buffer.WriteU32(static_cast<uint32_t>(CoordinateToInt(p.x)));
            buffer.WriteU32(static_cast<uint32_t>(CoordinateToInt(p.y)));
            buffer.WriteU32(static_cast<uint32_t>(CoordinateToInt(p.z)));
        });
    }
};

// Constant-initialised, so they exist before any static initialiser asks.
constinit const IntegerType kIntegerType;
constinit const LongType kLongType;
constinit const TextType kTextType;
constinit const PositionType kPositionType;

}  // namespace

const ValueTypeDescriptor& ValueTypeDescriptor::Integer() {
    return kIntegerType;
}
const ValueTypeDescriptor& ValueTypeDescriptor::Long() {
    return kLongType;
}
const ValueTypeDescriptor& ValueTypeDescriptor::Text() {
    return kTextType;
}
const ValueTypeDescriptor& ValueTypeDescriptor::Position() {
    return kPositionType;
}

}  // namespace kel
