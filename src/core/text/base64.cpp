// Base64 tables, encoder and group decoder.
#include "core/text/base64.h"

#include <cstring>

namespace kel {

namespace {
const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

Base64::Base64() {
    std::memcpy(standard, kStandardAlphabet, sizeof standard);
    std::memcpy(variant, kStandardAlphabet, sizeof variant);
    variant[62] = '*';
    variant[63] = '-';
    for (int32_t& d : decode) d = -1;
    for (int32_t i = 0; i < 64; ++i) {
        decode[static_cast<uint8_t>(standard[i])] = i;
        decode[static_cast<uint8_t>(variant[i])] = i;
    }
}

const Base64& Base64::DecodeTable() {
    static const Base64 tables;
    return tables;
}

void Base64Encode(String& destination, const uint8_t* bytes, size_t count, const char* alphabet) {
    assert(alphabet != nullptr);
    assert(bytes != nullptr || count == 0);
    // Room for the whole padded text after what is there; sizes are kept
    // unsigned so that a large input cannot wrap the estimate.
    destination.ReserveAtLeast(destination.Length() + (count + 2) / 3 * 4);
    for (size_t i = 0; i < count; i += 3) {
        uint8_t b0 = bytes[i];
        destination.PushBack(alphabet[b0 >> 2]);
        if (count - i >= 2) {
            uint8_t b1 = bytes[i + 1];
            destination.PushBack(alphabet[((b0 << 4) & 0x30) | (b1 >> 4)]);
            if (count - i >= 3) {
                uint8_t b2 = bytes[i + 2];
                destination.PushBack(alphabet[((b1 << 2) & 0x3C) | (b2 >> 6)]);
                destination.PushBack(alphabet[b2 & 0x3F]);
            } else {
                destination.PushBack(alphabet[(b1 << 2) & 0x3C]);
                destination.PushBack('=');
            }
        } else {
            destination.PushBack(alphabet[(b0 << 4) & 0x30]);
            static constexpr char kPad[] = "==";
            destination.AppendRange(kPad, kPad + 2);
        }
    }
}

bool Base64DecodeInto(const char* text, size_t length, uint8_t* out, size_t outLength) {
    const Base64& table = Base64::DecodeTable();
    // A position past the end reads as an invalid character.
    auto digit = [&](size_t k) { return k < length ? table.DigitOf(text[k]) : -1; };
    size_t j = 0;
    for (size_t k = 0;; k += 4, j += 3) {
        int32_t d0 = digit(k);
        if (d0 < 0) return false;
        int32_t d1 = digit(k + 1);
        // The first byte of a group is written even when its second digit is
        // missing: d1 = -1 makes it 0xFF, as the stored lists were written.
        if (j >= outLength) return true;
        out[j] = static_cast<uint8_t>((d0 << 2) | (d1 >> 4));
        int32_t d2 = digit(k + 2);
        if (d2 < 0 || j + 1 >= outLength) return true;
        out[j + 1] = static_cast<uint8_t>((d1 << 4) | (d2 >> 2));
        int32_t d3 = digit(k + 3);
        if (d3 < 0 || j + 2 >= outLength) return true;
        out[j + 2] = static_cast<uint8_t>((d2 << 6) | d3);
        if (k + 4 >= length) return true;
    }
}

}  // namespace kel
