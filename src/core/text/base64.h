// Base64 text of binary data, in the standard alphabet and in the variant that
// ends with "*" and "-" (safe inside form fields). One decode map reads both
// alphabets, so a reader never needs to know which one a text was written in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/byte_buffer.h"
#include "core/text/string.h"

namespace kel {

// The shared tables, built once on first use and read-only afterwards.
class Base64 {
public:
    // Both alphabets, 64 characters each (no terminator is relied on).
    char standard[65];
    char variant[65];
    // -1 for every character that is no digit of either alphabet, "=" included.
    int32_t decode[128];

    // Thread-safe on first use; lives until exit.
    static const Base64& DecodeTable();

    // The digit of one character: -1 for anything outside both alphabets,
    // bytes of 0x80 and above included.
    int32_t DigitOf(char c) const {
        uint8_t byte = static_cast<uint8_t>(c);
        return byte < 0x80 ? decode[byte] : -1;
    }

private:
    Base64();
};

// Appends the padded base64 text of count bytes written with `alphabet`
// (Base64::DecodeTable().standard or .variant).
void Base64Encode(String& destination, const uint8_t* bytes, size_t count, const char* alphabet);

// Decodes the text into `out` from byte 0, in groups of four characters. Stops
// quietly at the first invalid third or fourth character of a group (padding
// included) and at the end of `out`; bytes not written are left as they are.
// False when a group starts with an invalid character: the text is unusable.
bool Base64DecodeInto(const char* text, size_t length, uint8_t* out, size_t outLength);

}  // namespace kel
