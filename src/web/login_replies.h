// The login server's replies after the reply code: the final reply of a
// lobby or game login (with its authenticator trust part), and the variable
// chunks of a game login. Both read outside bytes through ByteBuffer, so a
// short or overlong reply throws kel::KelException naming the field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/crypto/isaac.h"

namespace kel {

// The account facts of the last final reply; a new one has every number -1.
struct LoginInfo {
    int32_t rights = -1;
    int32_t byte2 = -1;
    bool flag3 = false;
    int32_t value24 = -1;
    bool flag24 = false;
    bool flag25 = false;
    bool flag26 = false;
    int32_t value28 = -1;
    int32_t value32 = -1;
    int32_t value36 = -1;
    bool flag40 = false;
    bool flag41 = false;
    int64_t value48 = -1;
    int32_t value56 = -1;
    int32_t value60 = -1;
    int32_t value64 = -1;
    int32_t value68 = -1;
    int32_t playerIndex = -1;
    int32_t value96 = -1;
    int32_t value100 = -1;
    std::string text104;
    int32_t value136 = -1;
    int32_t value140 = -1;
    int32_t value144 = -1;
    int64_t timeOffset = -1;  // server ms minus local steady ms
    int32_t value160 = -1;
    bool reconnected = false;
    int32_t last1 = 1;
    int32_t last2 = 1;
};

struct LoginFlags {
    bool worldFlag = false;
    int32_t zero = 0;
    bool alternativeContent = false;
};

// The world a lobby reply names.
struct LoginWorldChoice {
    int32_t nodeId = -1;
    std::string host;
    uint16_t port = 0;
    uint16_t alternatePort = 0;
};

struct FinalReply {
    LoginInfo info;
    LoginFlags flags;
    LoginWorldChoice world;  // lobby replies only
    std::string displayName;  // game replies only
    bool hasTrust = false;
    uint32_t trustValue = 0;
};

// Reads a final reply of `length` bytes. The trust value's bytes are
// deciphered with `in` (the link's incoming cipher), which may be null when
// the reply carries none. `steadyMs` is the local clock the offset is from.
FinalReply DecodeFinalReply(int32_t kind, const uint8_t* bytes, size_t length, IsaacCipher* in, int64_t steadyMs);

// One variable value of a variable chunk.
struct LoginVar {
    uint16_t id = 0;
    int32_t type = 0;  // kVarInt, kVarLong, kVarString, kVarVector
    int64_t number = 0;
    std::string text;
    // A position: its tag byte and three values, as the variable packets hold them.
    int32_t vectorTag = 0;
    float vector[3] = {};
};
constexpr int32_t kVarInt = 0;
constexpr int32_t kVarLong = 1;
constexpr int32_t kVarString = 2;
constexpr int32_t kVarVector = 3;

// The value type of a player variable; -1 for an id the definitions lack.
using LoginVarTypes = std::function<int32_t(uint16_t id)>;

// Reads one chunk (its flag byte and entries); true when it is the last.
bool DecodeVarChunk(const uint8_t* bytes, size_t length, const LoginVarTypes& types, std::vector<LoginVar>& out);

}  // namespace kel
