// RSA blocks on LibTomMath's modular exponentiation through BigInt.
#include "core/crypto/rsa_block.h"

#include <cstring>

namespace kel {

namespace {

// The length field counts the zero byte as well as the result, so k = 128 gives 00 81 00 and then
// 128 bytes, leaving the position at 131.
void WriteBlock(ByteBuffer& buffer, const uint8_t* bytes, size_t k) {
    if (buffer.Length() < k + 3) buffer.ResizeStorage(k + 3, kResizeReallocate | kResizeCopy);
    buffer.SetPosition(0);
    buffer.WriteU16(static_cast<uint16_t>(k + 1));
    buffer.WriteU8(0);
    if (k != 0) buffer.WriteBytes(bytes, k);
}

}  // namespace

size_t RsaMessageLimit(const BigInt& modulus) {
    const size_t bits = modulus.BitCount();
    // One bit less than the modulus, rounded down to whole bytes: 1024 bits give 127, as any
    // 127-byte number is below 2^1016 and the modulus is at least 2^1023.
    return bits == 0 ? 0 : (bits - 1) / 8;
}

RsaResult RsaEncrypt(ByteBuffer& buffer, const BigInt& exponent, const BigInt& modulus) {
    const size_t length = static_cast<size_t>(buffer.Position());
    const BigInt message = BigInt::FromBytes(buffer.Data(), length);
    const BigInt zero = BigInt::FromU32(0);
    if (exponent.IsNull() || modulus.IsNull() || BigInt::Compare(modulus, zero) <= 0) {
        WriteBlock(buffer, nullptr, 0);
        return RsaResult::kFailed;
    }
    // Returning before any write leaves the caller's bytes and position intact.
    if (BigInt::Compare(message, modulus) >= 0) return RsaResult::kTooLong;
    const String c = BigInt::ToBytes(BigInt::PowMod(message, exponent, modulus));
    // k + 1 is a 16-bit field: a key of more than 524,000 bits has no block.
    if (c.Length() + 1 > 0xFFFF) {
        // With k = 0 the block is just the bytes 00 01 00.
        WriteBlock(buffer, nullptr, 0);
        return RsaResult::kFailed;
    }
    WriteBlock(buffer, reinterpret_cast<const uint8_t*>(c.CStr()), c.Length());
    return RsaResult::kDone;
}

}  // namespace kel
