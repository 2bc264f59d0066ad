// The web services' side of the account-appeal exchange, for the loopback
// peer: the challenge, then the second request's payload taken apart (form
// and base64 decoding, the two RSA blocks under the private key, the XTEA
// name) and the answer, a page address under the exchange's XTEA key or one
// of the refusal words. Written apart from the client's code, on OpenSSL.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "webservices/loopback_web_services.h"

namespace webservices {

// The project's account-appeal key pair (decimal); the private exponent
// stays with the peer.
inline constexpr const char* kAppealModulus =
    "93966256589688185323328566446489239439078430267155432137467648344299535579443770020287968587115649151465"
    "72926272"
    "206194878810199272845464320181985014747749";
inline constexpr const char* kAppealPublicExponent =
    "57458160541920673282627218208562783271217623156137273005450492256395219012139";
inline constexpr const char* kAppealPrivateExponent =
    "38385144879717509392732684194913837417207004492660208675035497741928233477919244643279352487130195617593"
    "70600047"
    "501654905009934391487167867438839127364559";

struct AppealPayload {
    uint32_t key[4] = {};
    uint32_t firstRandom[8] = {};  // the words around the key
    uint32_t zeroWords[2] = {1, 1};
    uint32_t secondRandom[5] = {};
    uint32_t sharedValues[3] = {};
    uint16_t sharedValue16 = 0;
    uint8_t deviceUid[24] = {};
    std::string name;  // Windows-1252, without its zero and filling
    size_t nameBlockLength = 0;
};

// "%XX" and "+" undone.
std::string FormDecode(const std::string& text);
// Standard alphabet with "=" padding; false for anything else.
bool Base64Decode(const std::string& text, std::string& bytes);
// The raw value of `name` in a request path's query; empty for none.
std::string QueryValue(const std::string& path, const std::string& name);
// The payload's bytes taken apart; false with `error` saying where it broke.
bool DecodeAppealPayload(const std::string& bytes, AppealPayload& out, std::string& error);
// The page address with a zero, filled with zeros to whole blocks, under `key`.
std::string SealAppealPage(const std::string& page, const uint32_t key[4]);
void PeerXteaEncrypt(uint8_t* bytes, size_t length, const uint32_t key[4]);
void PeerXteaDecrypt(uint8_t* bytes, size_t length, const uint32_t key[4]);

// The exchange as the services run it. Install with
// services.SetResponder(Route::kAccountAppeal, [&](auto& r) { return peer.Respond(r); }).
class AccountAppealPeer {
public:
    // The challenge's two words.
    uint32_t challenge[2] = {0x0A0B0C0Du, 0xF1E2D3C4u};
    // Empty: the page below, sealed; otherwise this word as it stands.
    std::string refusal;
    std::string page = "https://services.example/passwordchoice.ws?appeal=1";
    // A challenge body of other bytes than the two words, when set.
    bool shortChallenge = false;
    // Zero bytes sent after the challenge's two words and after the sealed
    // page: a reply that means the same but is longer.
    size_t challengeTail = 0;
    size_t pageTail = 0;

    Answer Respond(const Request& request);
    // Every second request's payload, decoded, and the faults found.
    std::vector<AppealPayload> Payloads() const;
    std::vector<std::string> Faults() const;

private:
    mutable std::mutex mutex_;
    std::vector<AppealPayload> payloads_;
    std::vector<std::string> faults_;
};

}  // namespace webservices
