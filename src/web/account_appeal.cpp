// The account-appeal exchange.
#include "web/account_appeal.h"

#include "web/account_appeal_reply.h"

#include <cstring>

#include "core/crypto/rsa_block.h"
#include "core/crypto/xtea.h"
#include "core/math/random_state.h"
#include "core/text/base64.h"
#include "core/text/byte_buffer.h"
#include "core/text/text_conversion.h"
#include "platform/secure_random.h"

namespace kel {

namespace {

constexpr int32_t kTimeoutSeconds = 5;
constexpr uint8_t kBlockMarker = 10;

bool Unreserved(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

// One block: its plain bytes replaced by their RSA form.
bool SealBlock(ByteBuffer& block, const BigInt& exponent, const BigInt& modulus, std::string& out) {
    if (RsaEncrypt(block, exponent, modulus) != RsaResult::kDone) return false;
    if (block.Position() > 255) return false;  // its length goes in one byte
    out.push_back(static_cast<char>(block.Position()));
    out.append(reinterpret_cast<const char*>(block.Data()), block.Position());
    return true;
}

SharedRef<HttpRequest> StartRequest(const String& url) {
    SharedRef<HttpRequest> request = HttpRequest::Create();
    request->timeoutSeconds = kTimeoutSeconds;
    request->maxResponseBytes = AccountAppealRequest::kMaxReplyBytes;
    request->Start(url.CStr(), "");
    return request;
}

}  // namespace

String UrlEncodeCp1252(const char* text, size_t length) {
    static const char kHex[] = "0123456789ABCDEF";
    String out;
    size_t position = 0;
    while (position < length) {
        const uint32_t c = DecodeUtf8CodePoint(text, position, length);
        if (Unreserved(c)) {
            const char ch = static_cast<char>(c);
            out.AppendRange(&ch, &ch + 1);
        } else if (c == ' ') {
            out.AppendCString("+");
        } else {
            const uint8_t byte = Cp1252FromCodePoint(c);
            const char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 15]};
            out.AppendRange(escaped, escaped + 3);
        }
    }
    return out;
}

bool BuildAppealPayload(const std::string& userName, const uint32_t key[4], const uint8_t deviceUid[24],
                        const BigInt& exponent, const BigInt& modulus, const AppealRandomness& random,
                        std::string& payload) {
    ByteBuffer first(128);
    first.WriteU8(kBlockMarker);
    for (int i = 0; i < 4; ++i) first.WriteU32(random.secureWord());
    for (int i = 0; i < 4; ++i) first.WriteU32(key[i]);
    first.WriteZeroU32();
    first.WriteZeroU32();
    for (int i = 0; i < 4; ++i) first.WriteU32(random.secureWord());

    ByteBuffer second(128);
    second.WriteU8(kBlockMarker);
    for (int i = 0; i < 3; ++i) second.WriteU32(random.secureWord());
    for (int i = 0; i < 3; ++i) second.WriteU32(static_cast<uint32_t>(random.sharedStep()));
    second.WriteU16(static_cast<uint16_t>(random.sharedStep()));
    second.WriteBytes(deviceUid, 24);
    for (int i = 0; i < 2; ++i) second.WriteU32(random.secureWord());

    // The name in Windows-1252, a zero, then zeros to a whole XTEA block.
    std::string name;
    size_t position = 0;
    while (position < userName.size()) {
        const size_t before = position;
        const uint32_t c = DecodeUtf8CodePoint(userName.data(), position, userName.size());
        if (position == before) break;
        name.push_back(static_cast<char>(Cp1252FromCodePoint(c)));
    }
    name.push_back('\0');
    name.resize((name.size() + 7) / 8 * 8, '\0');
    if (name.size() > 0xFFFF) return false;
    XteaEncrypt(reinterpret_cast<uint8_t*>(name.data()), name.size(), key);

    payload.clear();
    payload.push_back(2);
    if (!SealBlock(first, exponent, modulus, payload)) return false;
    if (!SealBlock(second, exponent, modulus, payload)) return false;
    payload.push_back(static_cast<char>(name.size() >> 8));
    payload.push_back(static_cast<char>(name.size() & 0xFF));
    payload += name;
    return true;
}

AccountAppealRequest::AccountAppealRequest()
    : exponent(BigInt::FromText(kAccountAppealExponent, 10)),
      modulus(BigInt::FromText(kAccountAppealModulus, 10)) {
    random.secureWord = [] { return NextThreadSecureRandom(); };
    random.sharedStep = [] { return RandomStep(SharedRandom); };
}

void AccountAppealRequest::Reset() {
    result = kIdle;
    challengeRequest = nullptr;
    appealRequest = nullptr;
    userName.clear();
}

bool AccountAppealRequest::Poll(const std::string& name, int32_t& outcome) {
    if (name != userName) {
        userName = name;
        String url;
        url.Format("%s%s?data1=req", servicesBase.CStr(), kPath);
        challengeRequest = StartRequest(url);
        appealRequest = nullptr;
        result = kRunning;
        return false;
    }
    if (result == kRunning) return false;
    outcome = result;
    Reset();
    return true;
}

void AccountAppealRequest::Tick() {
    if (challengeRequest) Continue();
    if (appealRequest) TakeReply();
}

void AccountAppealRequest::Continue() {
    HttpRequest& challenge = *challengeRequest;
    const uint32_t state = challenge.State();
    if (state == kHttpFailed) {
        result = kFailed;
        challengeRequest = nullptr;
        return;
    }
    if (state != kHttpDone) return;
    // A challenge of fewer than two words is no challenge.
    if (!challenge.response || challenge.responseLength < 8) {
        result = kFailed;
        challengeRequest = nullptr;
        return;
    }
    const uint8_t* b = challenge.response->bytes;
    auto word = [b](int at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
               uint32_t(b[at + 3]);
    };
    key[0] = random.secureWord();
    key[1] = random.secureWord();
    key[2] = word(0);
    key[3] = word(4);
    challengeRequest = nullptr;
    std::string payload;
    if (!BuildAppealPayload(userName, key, deviceUid, exponent, modulus, random, payload)) {
        result = kFailed;
        return;
    }
    String base64;
    Base64Encode(base64, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                 Base64::DecodeTable().standard);
    const String encoded = UrlEncodeCp1252(base64.CStr(), base64.Length());
    String url;
    url.Format("%s%s?data2=%s&dest=%s", servicesBase.CStr(), kPath, encoded.CStr(), "passwordchoice.ws");
    appealRequest = StartRequest(url);
}

void AccountAppealRequest::TakeReply() {
    HttpRequest& reply = *appealRequest;
    const uint32_t state = reply.State();
    if (state != kHttpDone && state != kHttpFailed) return;
    SharedRef<HttpRequest> held = appealRequest;
    appealRequest = nullptr;
    if (state == kHttpFailed) {
        result = kFailed;
        return;
    }
    const size_t length = reply.response ? static_cast<size_t>(reply.responseLength) : 0;
    uint8_t* bytes = reply.response ? reply.response->bytes : nullptr;
    if (const int32_t refusal = AppealRefusal(bytes, length)) {
        result = refusal;
        return;
    }
    const std::string page = DecodeAppealPage(bytes, length, key);
    result = !page.empty() && openPage && openPage(page.c_str()) ? kOpened : kFailed;
}

}  // namespace kel
