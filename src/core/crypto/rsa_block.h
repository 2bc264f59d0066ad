// The RSA block of the login: a buffer's bytes, read as one unsigned
// big-endian number, raised to the public exponent modulo the key's modulus,
// and written back as a 16-bit length, a zero byte and the result's bytes.
// No padding scheme: the caller's layout (a marker byte and random words) is
// the whole message, so a message that does not lie below the modulus would
// reach the server reduced, as garbage, and is refused instead.
#pragma once

#include <cstddef>

#include "core/math/big_int.h"
#include "core/text/byte_buffer.h"

namespace kel {

enum class RsaResult {
    kDone,
    kTooLong,  // the message is not below the modulus: nothing was changed
    kFailed,   // the library refused (no key, a modulus that is not positive): [0 1 0] written
};

// Replaces buffer[0, position) by its RSA block; the position ends after it.
RsaResult RsaEncrypt(ByteBuffer& buffer, const BigInt& exponent, const BigInt& modulus);

// The longest message, in bytes, that always lies below the modulus.
size_t RsaMessageLimit(const BigInt& modulus);

}  // namespace kel
