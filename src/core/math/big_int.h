// BigInt, the handle of one heap big integer (LibTomMath) for the RSA public
// operations of the sign-in and the master-index check. A null handle stands
// for no value. Not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/string.h"

namespace kel {

class BigInt {
public:
    BigInt() = default;
    ~BigInt() { Delete(*this); }
    BigInt(BigInt&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
    BigInt& operator=(BigInt&& other) noexcept;
    // A copy is a new integer of the same value (null for null).
    BigInt(const BigInt& other) : value_(nullptr) { CopyFrom(other); }
    BigInt& operator=(const BigInt& other);

    // Clears and frees the integer; the handle becomes null. Null does nothing.
    static void Delete(BigInt& handle);

    // Parses digits of the radix (2 to 36; hexadecimal takes either case).
    // Throws kel::KelException for an empty text or a character that is no digit.
    static BigInt FromText(const char* text, int radix);
    // The unsigned big-endian number in count bytes (0 for none).
    static BigInt FromBytes(const void* bytes, size_t count);
    static BigInt FromU32(uint32_t value);

    // Unsigned big-endian bytes without leading zeros; empty for 0 and for null.
    static String ToBytes(const BigInt& handle);
    // base ^ exponent mod modulus; 0 when the library refuses (a null input,
    // a modulus that is not positive).
    static BigInt PowMod(const BigInt& base, const BigInt& exponent, const BigInt& modulus);
    // -1, 0 or 1; both must hold values.
    static int Compare(const BigInt& a, const BigInt& b);

    bool IsNull() const { return value_ == nullptr; }
    // Number of significant bits; 0 for 0 and for null.
    size_t BitCount() const;

private:
    static BigInt MakeZero();
    void CopyFrom(const BigInt& other);
    void* value_ = nullptr;  // an mp_int in MemAlloc storage
};

}  // namespace kel
