// The login blocks, byte by byte.
#include "web/login_blocks.h"

#include <cstdlib>
#include <cstring>

#include "core/crypto/rsa_block.h"
#include "core/crypto/xtea.h"
#include "core/text/marked_string.h"
#include "core/diag/kel_exception.h"

namespace kel {

namespace {

// The program's own login key: only its public half is here.
constexpr const char* kProgramModulus =
    "a8f246a53d58f9f30a7b86322f8de00da36c6d1c95cc3063f82a4e64942f148e26debac1df03fd2c97e36aeacd3ea5b53d3b2a45d37db593fd66ec3b1d9b29dedbf15e4ed9a8c65a7d0e447dfecfd4221f32c04a84d9de3f9e92c80691dbd87d49360cbfed0f796f05885607987a276f9cb7a2e1be54296617e73c7d7308f52d";

constexpr uint8_t kOpGameLogin = 16;
constexpr uint8_t kOpLobbyLogin = 19;
constexpr uint8_t kOpLobbyLink = 28;
constexpr uint8_t kOpKeyBlock = 29;
constexpr uint8_t kOpResumeLogin = 30;
constexpr uint32_t kClientBuild = 910;
// A size -2 packet holds at most this much after its length field.
constexpr size_t kPacketRoom = 10000;

// The archive values: -1 is a constant 0, others name an archive. The list
// has no archive 0: its first word is a constant.
constexpr int kArchiveValueOrder[41] = {-1, 1,  2,  3,  5,  -1, 8,  -1, 12, 13, 14, 16, 17, 18,
                                        19, 20, 21, 22, 23, -1, -1, 26, 27, 28, 29, -1, -1, -1,
                                        -1, -1, 40, -1, 42, 47, 48, 49, 52, -1, 54, 55, 56};

void WriteBytesZ(ByteBuffer& b, const std::string& text) { b.WriteCString(text.data(), text.size()); }

void WriteCp1252(ByteBuffer& b, const std::string& text) { b.WriteCp1252String(text.c_str(), text.size()); }

void WriteSeedHeader(ByteBuffer& b, const LoginBlockInput& in) {
    b.WriteU8(10);
    for (uint32_t w : in.loginKey) b.WriteU32(w);
    b.WriteU64(in.serverKey);
    if (in.reconnecting)
        for (uint32_t w : in.previousLoginKey) b.WriteU32(w);
}

bool RsaWrap(ByteBuffer& plain, ByteBuffer& out, const LoginRsaKey& key, std::string& reason) {
    switch (RsaEncrypt(plain, key.exponent, key.modulus)) {
        case RsaResult::kDone:
            break;
        case RsaResult::kTooLong:
            reason = "the login details are too long for the login key; use a shorter password";
            return false;
        case RsaResult::kFailed:
            reason = "the login key cannot encrypt; check the login_key preference";
            return false;
    }
    out.WriteBytes(plain.Data(), plain.Position());
    return true;
}

LoginBlock Finish(ByteBuffer& b, size_t xteaStart, const LoginBlockInput& in, bool xtea) {
    LoginBlock block;
    const size_t end = b.Position();
    if (end - 3 > 0xFFFF) {
        block.reason = "the login block is larger than a packet";
        return block;
    }
    if (xtea && end > xteaStart) XteaEncrypt(b.Data() + xteaStart, end - xteaStart, in.loginKey);
    b.SetPosition(1);
    b.WriteU16(static_cast<uint16_t>(end - 3));
    block.bytes.assign(b.Data(), b.Data() + end);
    block.ok = true;
    return block;
}

}  // namespace

const uint8_t kLoginArchives[29] = {1,  2,  3,  5,  8,  12, 13, 14, 16, 17, 18, 19, 20, 21, 22,
                                    23, 26, 27, 28, 29, 40, 42, 47, 48, 49, 52, 54, 55, 56};

LoginRsaKey LoginRsaKey::Program() { return FromHex("10001", kProgramModulus); }

LoginRsaKey LoginRsaKey::FromHex(const char* exponentHex, const char* modulusHex) {
    LoginRsaKey key;
    key.exponent = BigInt::FromText(exponentHex, 16);
    key.modulus = BigInt::FromText(modulusHex, 16);
    return key;
}

size_t MaxCredentialTextBytes(const LoginRsaKey& key) {
    // 10, four seed words, the server key, the authenticator, the token flag,
    // the text's 0, the identity value and the session id.
    constexpr size_t kFixed = 1 + 16 + 8 + 5 + 1 + 1 + 8 + 8;
    const size_t limit = RsaMessageLimit(key.modulus);
    return limit > kFixed ? limit - kFixed : 0;
}

int32_t LoginClientFacts::IntParameter(int number) const {
    if (!parameter) return 0;
    return static_cast<int32_t>(std::strtol(parameter(number).c_str(), nullptr, 10));
}

void WriteAuthenticator(ByteBuffer& b, const LoginBlockInput& in) {
    bool digits = in.authCode.size() == 6;
    for (char c : in.authCode) digits = digits && c >= '0' && c <= '9';
    if (in.authCode.size() == 6) {
        // A code that is not decimal digits counts as 0; the server refuses it.
        const uint32_t code = digits ? static_cast<uint32_t>(std::strtoul(in.authCode.c_str(), nullptr, 10)) : 0;
        b.WriteU8(in.trustDevice ? 1 : 3);
        b.WriteU8(static_cast<uint8_t>(code >> 16));
        b.WriteU16(static_cast<uint16_t>(code));
        b.WriteU8(0);
    } else if (in.hasTrustValue) {
        b.WriteU8(0);
        b.WriteU32(in.trustValue);
    } else {
        b.WriteU8(2);
        b.WriteU32(0);
    }
}

void WriteArchiveValues(ByteBuffer& b, const LoginClientFacts& facts) {
    for (int archive : kArchiveValueOrder)
        b.WriteU32(archive < 0 || !facts.archiveCrc ? 0 : facts.archiveCrc(archive));
}

std::vector<uint8_t> SendLoginSettingsBlock(const LoginClientFacts& facts) {
    // A name is a setting's value, a number a constant; a leading '2' marks a 16-bit field.
    static const char* const kFields[] = {
        "38", "AnimDetail", "0", "AntialiasingQuality", "Bloom", "Brightness", "5", "DrawDistance",
        "FlickeringEffects", "1", "GroundBlending", "GroundDecor", "2", "1", "2", "ShadowQuality",
        "TextureQuality", "0", "2", "RemoveRoof", "ResizableResolution", "1", "0", "Texturing", "1", "0",
        "Water", "WindowMode", "Shadows", "LightingQuality", "AntialiasingMode", "AmbientOcclusion",
        "Reflections", "VSync", "AnisotropicFiltering", "VolumetricLighting", "=MaxForegroundFps",
        "=MaxBackgroundFps", "=GameRenderScale", "=InterfaceScale", "CustomCursors", "AutoSetup", "4", "0",
        "0", "0", "DiskCacheSize", "ConsoleKeyPress", "VolumeMainEffects", "VolumeBackgroundEffects",
        "VolumeSpeech", "VolumeMainMusic", "VolumeLoginMusic", "1"};
    ByteBuffer b(58);
    for (const char* field : kFields) {
        const bool wide = field[0] == '=';
        const char* name = wide ? field + 1 : field;
        int32_t value = 0;
        if (name[0] >= '0' && name[0] <= '9')
            value = std::atoi(name);
        else if (facts.setting)
            value = facts.setting(name);
        if (wide)
            b.WriteU16(static_cast<uint16_t>(value));
        else
            b.WriteU8(static_cast<uint8_t>(value));
    }
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
}

std::vector<uint8_t> WriteSystemInfoBlock(const LoginSystemInfo& info) {
    size_t size = 52;
    for (const std::string& t : info.texts) size += t.size();
    // Characters outside the code page still take one byte each.
    ByteBuffer b(size + 64);
    auto text = [&](const std::string& t) { WriteMarkedString(b, t.c_str(), t.size()); };
    b.WriteU8(7);
    b.WriteU8(info.kind);
    b.WriteU8(info.flag != 0 ? 1 : 0);
    b.WriteU8(info.value3);
    for (int i = 0; i < 5; ++i) b.WriteU8(0);
    b.WriteU16(0);
    b.WriteU8(1);
    b.WriteU8(static_cast<uint8_t>(info.value4 >> 16));
    b.WriteU16(static_cast<uint16_t>(info.value4));
    b.WriteU16(0);
    text(info.texts[0]);
    text(info.texts[1]);
    text(info.texts[2]);
    text(info.texts[3]);
    b.WriteU8(info.month);
    b.WriteU16(info.year);
    text(info.texts[4]);
    text(info.texts[5]);
    b.WriteU8(info.value7);
    b.WriteU8(info.value8);
    for (uint32_t v : info.values9to12) b.WriteU32(v);
    text(info.texts[6]);
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
}

bool WriteCredentialBlock(ByteBuffer& out, const LoginBlockInput& in, const LoginRsaKey& key, std::string& reason) {
    const size_t limit = MaxCredentialTextBytes(key);
    if (!in.reconnecting) {
        const size_t textBytes = in.tokenLogin ? in.sessionToken.size() : in.password.size();
        if (textBytes > limit) {
            reason = in.tokenLogin ? "the session token is too long for the login key"
                                   : "the password is too long (at most " + std::to_string(limit) + " characters)";
            return false;
        }
    }
    ByteBuffer plain(518);
    WriteSeedHeader(plain, in);
    WriteAuthenticator(plain, in);
    if (!in.reconnecting) {
        plain.WriteU8(in.tokenLogin ? 1 : 0);
        if (in.tokenLogin) {
            WriteBytesZ(plain, in.sessionToken);
        } else {
            WriteCp1252(plain, in.password);
            plain.WriteU64(in.linkedAccountKey);
            plain.WriteU64(in.clientSessionId);
        }
    }
    return RsaWrap(plain, out, key, reason);
}

LoginBlock BuildLoginRequest(const LoginBlockInput& in, const LoginClientFacts& facts, const LoginRsaKey& key,
                             bool browserMode) {
    const bool game = in.kind == 2;
    ByteBuffer b(kPacketRoom + 3);
    b.WriteU8(browserMode ? kOpResumeLogin : game ? kOpGameLogin : kOpLobbyLogin);
    b.WriteU16(0);
    size_t xteaStart = b.Position();
    if (!browserMode) {
        b.WriteU32(kClientBuild);
        b.WriteU32(1);
        if (game) b.WriteU8(in.reconnectFlag ? 1 : 0);
        LoginBlock refused;
        if (!WriteCredentialBlock(b, in, key, refused.reason)) return refused;
        xteaStart = b.Position();
        const bool byName = in.linkedAccountId == -1;
        b.WriteU8(byName ? 1 : 0);
        if (byName)
            WriteCp1252(b, in.userName);
        else
            b.WriteU64(static_cast<uint64_t>(in.linkedAccountId));
    }
    const std::vector<uint8_t> settings = SendLoginSettingsBlock(facts);
    if (facts.settingsWritten) facts.settingsWritten();
    const std::vector<uint8_t> system = WriteSystemInfoBlock(facts.systemInfo);
    auto p = [&](int n) { return facts.parameter ? facts.parameter(n) : std::string(); };
    auto u = [&](int n) { return static_cast<uint32_t>(facts.IntParameter(n)); };
    if (game) {
        b.WriteU8(facts.windowState);
        b.WriteU16(facts.renderWidth);
        b.WriteU16(facts.renderHeight);
        b.WriteU8(static_cast<uint8_t>(facts.setting ? facts.setting("AntialiasingMode") : 0));
        b.WriteBytes(facts.uid, 24);
        WriteBytesZ(b, p(35));
        b.WriteU32(u(24));
        b.WriteU8(58);
        b.WriteBytes(settings.data(), settings.size());
        b.WriteBytes(system.data(), system.size());
        b.WriteU32(facts.scriptRunCounter);
        b.WriteU64(static_cast<uint64_t>(u(9)) << 32 | u(25));
        b.WriteU64(static_cast<uint64_t>(u(3)) << 32 | u(39));
        WriteBytesZ(b, p(1));
        const bool has51 = !p(51).empty();
        b.WriteU8(has51 ? 1 : 0);
        if (has51) WriteBytesZ(b, p(51));
        b.WriteU8(1);
        b.WriteU8(p(42) == "true" ? 1 : 0);
        b.WriteU8(facts.modeValue);
        b.WriteU32(u(11));
        WriteBytesZ(b, p(6));
        b.WriteU8(facts.endpointChangeFlag);
        b.WriteU16(facts.lobbyNodeId);
        WriteArchiveValues(b, facts);
    } else {
        b.WriteU8(facts.gameId);
        b.WriteU8(facts.languageId);
        b.WriteU8(facts.windowState);
        b.WriteU16(facts.renderWidth);
        b.WriteU16(facts.renderHeight);
        b.WriteU8(static_cast<uint8_t>(facts.setting ? facts.setting("AntialiasingMode") : 0));
        b.WriteBytes(facts.uid, 24);
        WriteBytesZ(b, p(35));
        b.WriteU8(58);
        b.WriteBytes(settings.data(), settings.size());
        b.WriteBytes(system.data(), system.size());
        b.WriteU32(facts.scriptRunCounter);
        WriteBytesZ(b, p(1));
        b.WriteU32(u(24));
        b.WriteU32(u(11));
        WriteBytesZ(b, p(6));
        b.WriteU8(facts.modeValue);
        b.WriteU8(in.regionFlag);
        WriteArchiveValues(b, facts);
    }
    return Finish(b, xteaStart, in, true);
}

LoginBlock BuildLoginKeyBlock(const LoginBlockInput& in, const LoginClientFacts& facts, const LoginRsaKey& key) {
    ByteBuffer b(kPacketRoom + 3);
    b.WriteU8(kOpKeyBlock);
    b.WriteU16(0);
    b.WriteU32(kClientBuild);
    b.WriteU32(1);
    if (in.kind == 2) b.WriteU8(in.reconnectFlag ? 1 : 0);
    ByteBuffer plain(518);
    WriteSeedHeader(plain, in);
    WriteAuthenticator(plain, in);
    plain.WriteU8(static_cast<uint8_t>(in.previousWorld));
    plain.WriteU8(facts.languageId);
    plain.WriteU32(static_cast<uint32_t>(facts.IntParameter(24)));
    for (uint32_t f : in.filler) plain.WriteU32(f);
    plain.WriteU64(in.clientSessionId);
    plain.WriteU8(facts.gameId);
    plain.WriteU8(in.fillerByte);
    LoginBlock refused;
    if (!RsaWrap(plain, b, key, refused.reason)) return refused;
    return Finish(b, b.Position(), in, false);
}

LoginBlock BuildLobbyLinkLogin(const uint32_t seedWords[4], const uint32_t filler[11], const LoginClientFacts& facts,
                               const LoginRsaKey& key) {
    ByteBuffer b(kPacketRoom + 3);
    // The connect before this block drops the link's ciphers, so the opcode goes plain.
    b.WriteU8(kOpLobbyLink);
    b.WriteU16(0);
    b.WriteU16(kClientBuild);
    b.WriteU16(1);
    ByteBuffer plain(518);
    plain.WriteU8(10);
    for (int i = 0; i < 4; ++i) plain.WriteU32(seedWords[i]);
    for (int i = 0; i < 10; ++i) plain.WriteU32(filler[i]);
    plain.WriteU16(static_cast<uint16_t>(filler[10]));
    LoginBlock refused;
    if (!RsaWrap(plain, b, key, refused.reason)) return refused;
    const size_t xteaStart = b.Position();
    auto p = [&](int n) { return facts.parameter ? facts.parameter(n) : std::string(); };
    WriteBytesZ(b, p(6));
    b.WriteU16(static_cast<uint16_t>(facts.IntParameter(24)));
    // A negative parameter 9 fills the high half too: it is sign-extended.
    const int64_t low = facts.IntParameter(9);
    b.WriteU64(static_cast<uint64_t>(static_cast<uint32_t>(facts.IntParameter(25))) << 32 | static_cast<uint64_t>(low));
    WriteBytesZ(b, p(1));
    b.WriteU8(facts.languageId);
    b.WriteU8(facts.gameId);
    b.WriteBytes(facts.uid, 24);
    const bool has51 = !p(51).empty();
    b.WriteU8(has51 ? 1 : 0);
    if (has51) WriteBytesZ(b, p(51));
    const std::vector<uint8_t> system = WriteSystemInfoBlock(facts.systemInfo);
    b.WriteBytes(system.data(), system.size());
    // The padding makes the content's last partial block whole under XTEA.
    for (int i = 0; i < 7; ++i) b.WriteU8(0);
    LoginBlockInput keyed;
    std::memcpy(keyed.loginKey, seedWords, sizeof keyed.loginKey);
    return Finish(b, xteaStart, keyed, true);
}

}  // namespace kel
