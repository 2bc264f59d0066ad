// AnyValue: an integer, long, text or position held without the holder knowing
// which, as definition parameters, script arguments and variables are. A value
// carries its kind's descriptor, a payload type number and the payload's copy,
// hash and destroy operations over 32 inline bytes, so lists and maps of values
// need no per-kind code. Only a text's characters allocate (thread pools).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/containers/hash_table.h"
#include "core/containers/value_type_descriptor.h"
#include "core/containers/vector.h"
#include "core/text/string.h"

namespace kel {

// The position payload: a level and three coordinates.
struct AnyValuePosition {
    int32_t level;
    float x, y, z;
};

// Payload type numbers: given out from one counter on first use, the first
// being 1002, so they differ between runs and are compared only within one;
// never stored or sent. An empty value holds kAnyValueEmptyTypeId.
inline constexpr uint32_t kAnyValueEmptyTypeId = 1000;
uint32_t AnyValueTypeIdInt();
uint32_t AnyValueTypeId();  // the long payload
uint32_t AnyValueTypeIdString();
uint32_t AnyValueTypeIdPosition();

// A value belongs to one owner. A text payload is a PooledString of the thread
// that made it, so a value holding text is dropped on that thread.
class AnyValue {
public:
    using CopyOperation = void (*)(void* destination, const void* source);
    using HashOperation = uint64_t (*)(const void* payload);
    using DestroyOperation = void (*)(void* payload);

    static constexpr size_t kPayloadSize = 32;

    constexpr AnyValue() = default;
    AnyValue(const AnyValue& other);
    AnyValue(AnyValue&& other) noexcept;
    // Copies the descriptor; the old held value is destroyed after the new one is in.
    AnyValue& operator=(const AnyValue& other);
    AnyValue& operator=(AnyValue&& other) noexcept;
    ~AnyValue();

    const ValueTypeDescriptor* Descriptor() const { return descriptor_; }
    void SetDescriptor(const ValueTypeDescriptor* descriptor) { descriptor_ = descriptor; }
    uint32_t TypeNumber() const { return typeNumber_; }
    bool IsEmpty() const { return copy_ == nullptr; }

    // Replace the held value; the descriptor is the caller's to set.
    void AssignInt(int32_t value);
    void Assign(int64_t value);
    void AssignString(const PooledString& text);
    void AssignPosition(const AnyValuePosition& position);

    // Text kind with a copy of [first, last).
    void FromStringRange(const char* first, const char* last);
    // Text kind taking the string's storage over; the source is left empty.
    void FromString(PooledString&& text);

    int32_t AsInt() const {
        assert(typeNumber_ == AnyValueTypeIdInt());
        return PayloadAs<int32_t>();
    }
    int64_t AsLong() const {
        assert(typeNumber_ == AnyValueTypeId());
        return PayloadAs<int64_t>();
    }
    const PooledString& AsString() const {
        assert(typeNumber_ == AnyValueTypeIdString());
        return *std::launder(reinterpret_cast<const PooledString*>(payload_));
    }
    AnyValuePosition AsPosition() const {
        assert(typeNumber_ == AnyValueTypeIdPosition());
        return PayloadAs<AnyValuePosition>();
    }

    // Exchanges the held values (type numbers, operations, payloads); the
    // descriptors are the caller's to exchange.
    static void Swap(AnyValue& a, AnyValue& b) noexcept;
    // Same descriptor and equal payloads of that kind. Positions compare their
    // coordinates with < and >, so a NaN coordinate equals anything.
    static bool Equals(const AnyValue& a, const AnyValue& b);
    // The payload's hash; 0 for an empty value, which has no hash operation.
    uint64_t Hash() const;
    // Copy-constructs [first, last) into raw storage at destination.
    static void CopyRange(const AnyValue* first, const AnyValue* last, AnyValue* destination);

private:
    struct Operations;
    template <typename T>
    T PayloadAs() const {
        T value;
        std::memcpy(&value, payload_, sizeof value);
        return value;
    }
    template <typename T>
    void AssignPlain(uint32_t typeNumber, const Operations& operations, const T& value);
    void AssignText(PooledString&& text) noexcept;
    void SetHeld(uint32_t typeNumber, const Operations& operations);
    // Copies source's held value into this empty one through source's copy operation.
    void CopyHeldFrom(const AnyValue& source);

    const ValueTypeDescriptor* descriptor_ = nullptr;
    uint32_t typeNumber_ = kAnyValueEmptyTypeId;
    CopyOperation copy_ = nullptr;
    HashOperation hash_ = nullptr;
    DestroyOperation destroy_ = nullptr;
    alignas(16) unsigned char payload_[kPayloadSize] = {};
};

// The values of a definition's or a script's argument list: inline room for six.
using AnyValueList = InlineVector<AnyValue, 6>;

// Typed values by 32-bit key; nodes from MemAlloc, bucket arrays from MemAllocAlign8.
class AnyValueMap : public HashTable<uint32_t, AnyValue> {
public:
    AnyValueMap() = default;
    AnyValueMap(const AnyValueMap& other) = default;
    AnyValueMap& operator=(const AnyValueMap& other) = default;

    // The destination becomes a copy: same bucket count, chains in order; an
    // empty source gives the shared empty table.
    static void Copy(AnyValueMap& destination, const AnyValueMap& source) { destination = source; }
    // Destroys every value, frees the nodes and the bucket array.
    static void Destroy(AnyValueMap& map) { map.ClearAndFree(); }
};

}  // namespace kel
