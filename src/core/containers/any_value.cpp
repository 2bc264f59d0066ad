// Typed values: the four payload types with their copy, hash and destroy
// operations, and the assignment protocol (build the new held value in a
// temporary, swap, then destroy the old one) that keeps a value whole if a copy throws.
#include "core/containers/any_value.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "core/text/fnv1_hash.h"

namespace kel {
namespace {

// 1000 is the empty value's; 1001 is never handed out.
std::atomic<uint32_t> gPayloadTypeCounter{1001};

// One number per payload type, taken from the counter the first time it is asked for.
template <typename Payload>
uint32_t PayloadTypeNumber() {
    static const uint32_t number = gPayloadTypeCounter.fetch_add(1) + 1;
    return number;
}

void CopyInt(void* destination, const void* source) {
    std::memcpy(destination, source, 4);
}
uint64_t HashInt(const void* payload) {
    return static_cast<uint64_t>(static_cast<int64_t>(*static_cast<const int32_t*>(payload)));
}

void CopyLong(void* destination, const void* source) {
    std::memcpy(destination, source, 8);
}
uint64_t HashLong(const void* payload) {
    return static_cast<uint64_t>(*static_cast<const int64_t*>(payload));
}

void CopyText(void* destination, const void* source) {
    ::new (destination) PooledString(*static_cast<const PooledString*>(source));
}
// 32-bit FNV-1 (multiply, then exclusive-or) over the bytes up to the first 0.
uint64_t HashText(const void* payload) {
    const PooledString& text = *static_cast<const PooledString*>(payload);
    const char* end = text.Begin();
    while (end != text.End() && *end != 0) ++end;
    return Fnv1Hash32(text.Begin(), static_cast<size_t>(end - text.Begin()));
}
void DestroyText(void* payload) {
    static_cast<PooledString*>(payload)->~PooledString();
}

void CopyPosition(void* destination, const void* source) {
    std::memcpy(destination, source, 16);
}

// A float-to-integer truncation that is defined for every input: out of range
// and NaN give the value the processor's own conversion gives, INT64_MIN.
int64_t TruncateToInt64(double d) {
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}
uint64_t HashPosition(const void* payload) {
    const AnyValuePosition& p = *static_cast<const AnyValuePosition*>(payload);
    uint64_t level = static_cast<uint32_t>(static_cast<uint32_t>(p.level) << 30);
    int64_t mixed = TruncateToInt64(p.x * 73856096.0) ^ TruncateToInt64(p.y * 19349652.0) ^
                    TruncateToInt64(p.z * 83492792.0);
    return level | static_cast<uint64_t>(mixed);
}

void DestroyNothing(void*) {}

}  // namespace

// The three operations of one payload type, one table per type.
struct AnyValue::Operations {
    CopyOperation copy;
    HashOperation hash;
    DestroyOperation destroy;

    static const Operations kInt, kLong, kText, kPosition;
};

const AnyValue::Operations AnyValue::Operations::kInt{CopyInt, HashInt, DestroyNothing};
const AnyValue::Operations AnyValue::Operations::kLong{CopyLong, HashLong, DestroyNothing};
const AnyValue::Operations AnyValue::Operations::kText{CopyText, HashText, DestroyText};
const AnyValue::Operations AnyValue::Operations::kPosition{CopyPosition, HashPosition, DestroyNothing};

uint32_t AnyValueTypeIdInt() {
    return PayloadTypeNumber<int32_t>();
}
uint32_t AnyValueTypeId() {
    return PayloadTypeNumber<int64_t>();
}
uint32_t AnyValueTypeIdString() {
    return PayloadTypeNumber<PooledString>();
}
uint32_t AnyValueTypeIdPosition() {
    return PayloadTypeNumber<AnyValuePosition>();
}

// Assignment builds the new held value in a temporary and swaps it in; the
// temporary then destroys the old value.
template <typename T>
void AnyValue::AssignPlain(uint32_t typeNumber, const Operations& operations, const T& value) {
    static_assert(sizeof(T) <= kPayloadSize);
    AnyValue held;
    std::memcpy(held.payload_, &value, sizeof value);
    held.SetHeld(typeNumber, operations);
    Swap(*this, held);
}

void AnyValue::AssignText(PooledString&& text) noexcept {
    AnyValue held;
    ::new (held.payload_) PooledString(std::move(text));
    held.SetHeld(AnyValueTypeIdString(), Operations::kText);
    Swap(*this, held);
}

void AnyValue::SetHeld(uint32_t typeNumber, const Operations& operations) {
    typeNumber_ = typeNumber;
    copy_ = operations.copy;
    hash_ = operations.hash;
    destroy_ = operations.destroy;
}

void AnyValue::CopyHeldFrom(const AnyValue& source) {
    assert(IsEmpty());
    typeNumber_ = source.typeNumber_;
    if (source.copy_ == nullptr) return;
    // The operations follow the payload, so a copy that throws leaves nothing to destroy.
    source.copy_(payload_, source.payload_);
    copy_ = source.copy_;
    hash_ = source.hash_;
    destroy_ = source.destroy_;
}

AnyValue::AnyValue(const AnyValue& other) {
    CopyRange(&other, &other + 1, this);
}

AnyValue::AnyValue(AnyValue&& other) noexcept
    : descriptor_(other.descriptor_),
      typeNumber_(other.typeNumber_),
      copy_(other.copy_),
      hash_(other.hash_),
      destroy_(other.destroy_) {
    std::memcpy(payload_, other.payload_, kPayloadSize);
    other.typeNumber_ = kAnyValueEmptyTypeId;
    other.copy_ = nullptr;
    other.hash_ = nullptr;
    other.destroy_ = nullptr;
}

AnyValue& AnyValue::operator=(const AnyValue& other) {
    if (this == &other) return *this;
    AnyValue held;
    held.CopyHeldFrom(other);
    descriptor_ = other.descriptor_;
    Swap(*this, held);
    return *this;
}

AnyValue& AnyValue::operator=(AnyValue&& other) noexcept {
    if (this == &other) return *this;
    AnyValue held(std::move(other));
    descriptor_ = held.descriptor_;
    Swap(*this, held);
    return *this;
}

AnyValue::~AnyValue() {
    if (destroy_ != nullptr) destroy_(payload_);
}

void AnyValue::AssignInt(int32_t value) {
    AssignPlain(AnyValueTypeIdInt(), Operations::kInt, value);
}

void AnyValue::Assign(int64_t value) {
    AssignPlain(AnyValueTypeId(), Operations::kLong, value);
}

void AnyValue::AssignString(const PooledString& text) {
    AssignText(PooledString(text));
}

void AnyValue::AssignPosition(const AnyValuePosition& position) {
    static_assert(sizeof(AnyValuePosition) == 16);
    AssignPlain(AnyValueTypeIdPosition(), Operations::kPosition, position);
}

void AnyValue::FromStringRange(const char* first, const char* last) {
    FromString(PooledString::FromRange(first, last));
}

void AnyValue::FromString(PooledString&& text) {
    AssignText(std::move(text));
    descriptor_ = &ValueTypeDescriptor::Text();
}

void AnyValue::Swap(AnyValue& a, AnyValue& b) noexcept {
    // Every payload is relocatable bytewise: a pooled string holds no pointer to itself.
    std::swap(a.typeNumber_, b.typeNumber_);
    std::swap(a.copy_, b.copy_);
    std::swap(a.hash_, b.hash_);
    std::swap(a.destroy_, b.destroy_);
    unsigned char bytes[kPayloadSize];
    std::memcpy(bytes, a.payload_, kPayloadSize);
    std::memcpy(a.payload_, b.payload_, kPayloadSize);
    std::memcpy(b.payload_, bytes, kPayloadSize);
}

bool AnyValue::Equals(const AnyValue& a, const AnyValue& b) {
    if (a.descriptor_ != b.descriptor_ || a.descriptor_ == nullptr) return false;
    switch (a.descriptor_->KindNumber()) {
        case ValueTypeDescriptor::kInteger:
            return a.PayloadAs<int32_t>() == b.PayloadAs<int32_t>();
        case ValueTypeDescriptor::kLong:
            return a.PayloadAs<int64_t>() == b.PayloadAs<int64_t>();
        case ValueTypeDescriptor::kText: {
            // A text descriptor over some other payload must not be read as a string.
            if (a.typeNumber_ != AnyValueTypeIdString() || b.typeNumber_ != AnyValueTypeIdString())
                return false;
            const PooledString& x = a.AsString();
            const PooledString& y = b.AsString();
            return x.Length() == y.Length() && std::memcmp(x.Begin(), y.Begin(), x.Length()) == 0;
        }
        case ValueTypeDescriptor::kPosition: {
            const AnyValuePosition p = a.PayloadAs<AnyValuePosition>();
            const AnyValuePosition q = b.PayloadAs<AnyValuePosition>();
            auto same = [](float u, float v) { return !(u < v) && !(u > v); };
            return p.level == q.level && same(p.x, q.x) && same(p.y, q.y) && same(p.z, q.z);
        }
        default:
            return false;
    }
}

uint64_t AnyValue::Hash() const {
    return hash_ != nullptr ? hash_(payload_) : 0;
}

void AnyValue::CopyRange(const AnyValue* first, const AnyValue* last, AnyValue* destination) {
    AnyValue* const start = destination;
    try {
        for (; first != last; ++first, ++destination) {
            AnyValue* target = ::new (static_cast<void*>(destination)) AnyValue();
            target->descriptor_ = first->descriptor_;
            target->CopyHeldFrom(*first);
        }
    } catch (...) {
        // The value being copied is empty, so it is destroyed with the others.
        for (AnyValue* made = start; made != destination + 1; ++made) made->~AnyValue();
        throw;
    }
}

}  // namespace kel
