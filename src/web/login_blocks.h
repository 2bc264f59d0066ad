// The login blocks: the RSA-wrapped credential block with the seed words,
// the authenticator field, the clear client description under XTEA, the
// settings and system-information blocks and the archive values. A block
// whose RSA part cannot be made is never sent: the builder says why.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/math/big_int.h"
#include "core/text/byte_buffer.h"

namespace kel {

// The public key the RSA part is made with: the program's own unless the
// preferences name another ("login_key"). Public halves only.
struct LoginRsaKey {
    BigInt exponent;
    BigInt modulus;
    static LoginRsaKey Program();
    // Throws kel::KelException for text that is no hexadecimal number.
    static LoginRsaKey FromHex(const char* exponentHex, const char* modulusHex);
};

// The longest password or session token, in bytes, whose credential block
// still lies below the key's modulus.
size_t MaxCredentialTextBytes(const LoginRsaKey& key);

// The system information record as the login block sends it.
struct LoginSystemInfo {
    uint8_t kind = 0;
    uint8_t flag = 0;
    uint8_t value3 = 0;
    uint32_t value4 = 0;  // 24 bits on the wire
    uint8_t month = 0;
    uint16_t year = 0;
    uint8_t value7 = 0;
    uint8_t value8 = 0;
    uint32_t values9to12[4] = {};
    std::string texts[7];  // text 2 is GL_RENDERER, text 4 GL_VERSION
};

// What the blocks copy from the client; the application fills it.
struct LoginClientFacts {
    std::function<std::string(int)> parameter;        // launcher parameter text, "" when absent
    std::function<int32_t(const char*)> setting;      // a "Config" setting's value
    std::function<uint32_t(int)> archiveCrc;          // an archive index's CRC, 0 when unknown
    uint8_t languageId = 0;
    uint8_t gameId = 0;
    uint8_t windowState = 1;
    uint16_t renderWidth = 0;
    uint16_t renderHeight = 0;
    uint8_t uid[24] = {};
    uint32_t scriptRunCounter = 0;
    uint8_t modeValue = 10;
    uint8_t endpointChangeFlag = 0;
    uint16_t lobbyNodeId = 0xFFFF;
    LoginSystemInfo systemInfo;
    // Brings the values that change while the client runs (window, settings,
    // system information, device id) up to date just before a block is made.
    std::function<void(LoginClientFacts&)> refresh;
    // Told each time a block carries the settings block, so that the input
    // reports do not send them again.
    std::function<void()> settingsWritten;

    int32_t IntParameter(int number) const;
};

// The login's own values that go into a block.
struct LoginBlockInput {
    int32_t kind = 2;  // 1 lobby, 2 game
    bool reconnecting = false;  // client state 35: previous seeds, no credentials
    bool reconnectFlag = false;
    uint32_t loginKey[4] = {};
    uint32_t previousLoginKey[4] = {};
    uint64_t serverKey = 0;
    std::string authCode;
    bool trustDevice = false;
    bool hasTrustValue = false;
    uint32_t trustValue = 0;
    bool tokenLogin = false;
    std::string sessionToken;
    std::string password;  // UTF-8
    uint64_t linkedAccountKey = 0;
    uint64_t clientSessionId = 0;
    int64_t linkedAccountId = -1;
    std::string userName;
    uint8_t regionFlag = 0;
    // Key block only.
    int32_t previousWorld = -1;
    uint32_t filler[5] = {};
    uint8_t fillerByte = 0;
};

struct LoginBlock {
    bool ok = false;
    std::string reason;  // why no block was made
    std::vector<uint8_t> bytes;  // opcode byte first
};

void WriteAuthenticator(ByteBuffer& buffer, const LoginBlockInput& in);
void WriteArchiveValues(ByteBuffer& buffer, const LoginClientFacts& facts);
// The 58 bytes of the settings block.
std::vector<uint8_t> SendLoginSettingsBlock(const LoginClientFacts& facts);
std::vector<uint8_t> WriteSystemInfoBlock(const LoginSystemInfo& info);

// The credential block, RSA-wrapped; false with `reason` when the key
// refuses it (too long for the modulus, no usable key).
bool WriteCredentialBlock(ByteBuffer& out, const LoginBlockInput& in, const LoginRsaKey& key, std::string& reason);

// GameLoginRequest (16), LobbyLoginRequest (19) or, in browser mode,
// ResumeLoginRequest (30): length-prefixed, XTEA over the clear part.
LoginBlock BuildLoginRequest(const LoginBlockInput& in, const LoginClientFacts& facts, const LoginRsaKey& key,
                             bool browserMode);
// LobbyLinkLogin (28), the second connection's one block: the seed words
// and filler under RSA, the client's description under XTEA. `filler` is
// the ten words and one half-word of random filler, in order.
LoginBlock BuildLobbyLinkLogin(const uint32_t seedWords[4], const uint32_t filler[11], const LoginClientFacts& facts,
                               const LoginRsaKey& key);
// LoginKeyBlock (29), the browser sign-in's first block.
LoginBlock BuildLoginKeyBlock(const LoginBlockInput& in, const LoginClientFacts& facts, const LoginRsaKey& key);

// The archives whose index must be ready before a login block is made.
extern const uint8_t kLoginArchives[29];

}  // namespace kel
