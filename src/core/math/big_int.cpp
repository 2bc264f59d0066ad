// BigInt on LibTomMath. The mp_int record lives in MemAlloc storage; its digits
// are the library's own allocations and go back through mp_clear.
#include "core/math/big_int.h"

#include <tommath.h>

#include <cassert>
#include <new>

#include "core/memory/memory_manager.h"
#include "core/diag/kel_exception.h"

namespace kel {
namespace {

// Handles keep the record as void*, which spares the header tommath.h; this cast is where the type
// comes back.
mp_int* Int(void* value) {
    return static_cast<mp_int*>(value);
}

// The 99 for a character that is neither digit nor letter exceeds the largest radix, 36, so the
// single test against the radix in FromText rejects it too. That includes a minus sign.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

}  // namespace

BigInt& BigInt::operator=(BigInt&& other) noexcept {
    if (this != &other) {
        // The old integer must go before the pointer is overwritten, or nothing would own it.
        // Without the self test, a self-assignment would free the value it is meant to keep.
        Delete(*this);
        value_ = other.value_;
        other.value_ = nullptr;
    }
    return *this;
}

BigInt& BigInt::operator=(const BigInt& other) {
    if (this != &other) {
        // CopyFrom asserts a null handle, so the old value is released first. If the copy then
        // throws, this handle stays null and the old value is gone.
        Delete(*this);
        CopyFrom(other);
    }
    return *this;
}

void BigInt::CopyFrom(const BigInt& other) {
    assert(value_ == nullptr);
    if (other.value_ == nullptr) return;
    // The local handle owns the new record until the digits are copied, so a throw frees it
    // through the destructor. Clearing fresh.value_ at the end hands ownership over and prevents a
    // double free.
    BigInt fresh = MakeZero();
    if (mp_copy(Int(other.value_), Int(fresh.value_)) != MP_OKAY) throw std::bad_alloc();
    value_ = fresh.value_;
    fresh.value_ = nullptr;
}

void BigInt::Delete(BigInt& handle) {
    if (handle.value_ == nullptr) return;
    // mp_clear needs the record to find the digits, so it runs before the record itself is freed.
    // The null written last makes a second Delete harmless.
    mp_clear(Int(handle.value_));
    MemFree(handle.value_);
    handle.value_ = nullptr;
}

BigInt BigInt::MakeZero() {
    BigInt result;
    void* storage = MemAlloc(sizeof(mp_int));
    if (storage == nullptr) throw std::bad_alloc();
    // The result takes the storage only after mp_init succeeds. Until then the record holds no
    // valid digits for Delete to clear, so the failure path frees the raw storage by hand.
    if (mp_init(Int(storage)) != MP_OKAY) {
        MemFree(storage);
        throw std::bad_alloc();
    }
    result.value_ = storage;
    return result;
}

BigInt BigInt::FromText(const char* text, int radix) {
    assert(radix >= 2 && radix <= 36);
    if (text == nullptr || *text == 0) KEL_THROW("big integer text is empty");
    // Checking here lets the error name the character and its offset: "12g4" in radix 16 fails at
    // 2, since g counts 16.
    for (const char* p = text; *p != 0; ++p)
        if (DigitValue(*p) >= radix)
            KEL_THROW("big integer text: '%c' at %d is no digit of radix %d", *p, static_cast<int>(p - text),
                      radix);
    BigInt result = MakeZero();
    if (mp_read_radix(Int(result.value_), text, radix) != MP_OKAY)
        KEL_THROW("big integer text could not be read");
    return result;
}

BigInt BigInt::FromBytes(const void* bytes, size_t count) {
    BigInt result = MakeZero();
    // With a count of 0 the bytes are not touched and may be null; the fresh zero is the answer.
    if (count != 0 &&
        mp_from_ubin(Int(result.value_), static_cast<const unsigned char*>(bytes), count) != MP_OKAY)
        throw std::bad_alloc();
    return result;
}

BigInt BigInt::FromU32(uint32_t value) {
    // The shifts fix big-endian order on any host: 65537 becomes 00 01 00 01, which ToBytes would
    // give back as 01 00 01.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return FromBytes(bytes, 4);
}

String BigInt::ToBytes(const BigInt& handle) {
    String out;
    if (handle.value_ == nullptr || mp_iszero(Int(handle.value_))) return out;
    const size_t size = mp_ubin_size(Int(handle.value_));
    out.Resize(size);
    size_t written = 0;
    if (mp_to_ubin(Int(handle.value_), reinterpret_cast<unsigned char*>(out.Begin()), size, &written) !=
        MP_OKAY)
        out.Resize(0);
    return out;
}

BigInt BigInt::PowMod(const BigInt& base, const BigInt& exponent, const BigInt& modulus) {
    BigInt result = MakeZero();
    if (base.IsNull() || exponent.IsNull() || modulus.IsNull()) return result;
    // A failed call may leave a partial result, so it is set to 0. A true result can be 0 as well
    // (10^2 mod 5), so callers cannot tell the two apart.
    if (mp_exptmod(Int(base.value_), Int(exponent.value_), Int(modulus.value_), Int(result.value_)) !=
        MP_OKAY)
        mp_zero(Int(result.value_));
    return result;
}

int BigInt::Compare(const BigInt& a, const BigInt& b) {
    assert(!a.IsNull() && !b.IsNull());
    const mp_ord order = mp_cmp(Int(a.value_), Int(b.value_));
    return order == MP_LT ? -1 : order == MP_GT ? 1 : 0;
}

size_t BigInt::BitCount() const {
    // The position of the highest set bit: 255 gives 8 and 256 gives 9.
    return value_ == nullptr ? 0 : static_cast<size_t>(mp_count_bits(Int(value_)));
}

}  // namespace kel
