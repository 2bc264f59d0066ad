// Decoders of the web services' answers: the OAuth token reply, the play
// session, the one-time sign-in's initiate and poll replies, and the token
// grant the login server sends inside its handshake. All of it is outside
// bytes; a decoder never reads past the length it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/string.h"

namespace kel {

// Members read with the JSON library's text rule: missing or null is empty,
// numbers and booleans their text. A body that is not JSON reads as missing.
struct TokenReply {
    String accessToken;
    String refreshToken;
    int64_t expiresInSeconds = 0;
};

// False when a member has a type the text or integer rule cannot read (an
// array where a text belongs, an "expires_in" text or out of range): the
// reply is then taken as a failed one.
bool DecodeTokenReply(const uint8_t* bytes, size_t length, TokenReply& out);

// The play-session text: the body in Windows-1252, as UTF-8 with the bytes
// that map to no character dropped.
void DecodePlaySessionReply(const uint8_t* bytes, size_t length, String& sessionText);

// "loginCode" and "pollingCode"; false as in DecodeTokenReply.
bool DecodeInitiateReply(const uint8_t* bytes, size_t length, String& loginCode, String& pollingCode);

// "otlToken"; false as in DecodeTokenReply.
bool DecodePollReply(const uint8_t* bytes, size_t length, String& token);

// What the login server hands over for the web token exchange.
struct TokenGrant {
    String grantType;
    String token;
    String redirectTo;
    String signature;
    String displayName;
    uint64_t trailer = 0;  // read, not used
};

// Five 0-terminated Windows-1252 texts and a 64-bit value, already
// deciphered. Throws KelException naming the text and offset that are cut
// short.
void DecodeTokenGrant(const uint8_t* bytes, size_t length, TokenGrant& out);

}  // namespace kel
