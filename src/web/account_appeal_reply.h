// The web services' answer to an account appeal: one of the refusal words,
// or the page address under the exchange's XTEA key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kel {

// The outcome a refusal word gives (3 "RELOAD", 4 "OFFLINE", 6 the social
// accounts' sentence, 7 "WRONG"), or 0 when the reply is none of them.
int32_t AppealRefusal(const uint8_t* bytes, size_t length);
// Deciphers the reply's whole blocks in place and answers its text up to
// the first zero (or the end) as UTF-8 from Windows-1252.
std::string DecodeAppealPage(uint8_t* bytes, size_t length, const uint32_t key[4]);

}  // namespace kel
