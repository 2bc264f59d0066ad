// The account-appeal exchange of the login screen: a challenge from the web
// services, then the player's name with fresh key material in RSA blocks and
// an XTEA copy of the name, and finally the page address the services send
// back (under the same XTEA key) opened in the desktop's browser. A script
// command starts it and polls; the client tick moves it on. Main thread only;
// the transfers run on the pool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/math/big_int.h"
#include "core/memory/shared_ref.h"
#include "core/text/string.h"
#include "platform/http/http_request.h"

namespace kel {

// Form encoding of UTF-8 text: letters, digits and "*-._" stay, a blank
// becomes "+", anything else is its Windows-1252 byte as "%XX".
String UrlEncodeCp1252(const char* text, size_t length);

// The random words the payload draws; tests give their own.
struct AppealRandomness {
    std::function<uint32_t()> secureWord;  // the thread's secure random words
    std::function<int32_t()> sharedStep;   // the shared game generator's raw values
};

// The second request's payload before its base64 and form encoding.
// False when a block does not fit below the key's modulus.
bool BuildAppealPayload(const std::string& userName, const uint32_t key[4], const uint8_t deviceUid[24],
                        const BigInt& exponent, const BigInt& modulus, const AppealRandomness& random,
                        std::string& payload);

class AccountAppealRequest {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kRunning = 1;
    static constexpr int32_t kOpened = 2;
    static constexpr int32_t kReload = 3;
    static constexpr int32_t kOffline = 4;
    static constexpr int32_t kFailed = 5;
    static constexpr int32_t kNotPermitted = 6;
    static constexpr int32_t kWrong = 7;
    static constexpr const char* kPath = "m=accountappeal/login.ws";
    // The longest reply either request takes: the challenge needs its first
    // two words and the page is an address for the browser, so a longer body
    // is no answer, only memory the services would make the client hold.
    static constexpr uint64_t kMaxReplyBytes = 65536;

    AccountAppealRequest();

    // The script command: a new name starts an exchange; the same name (also
    // empty with empty) polls. True with `outcome` set once there is one to
    // hand over, after which the object is idle again; false while running.
    bool Poll(const std::string& name, int32_t& outcome);
    // The client tick's step.
    void Tick();
    // Back to idle, both requests dropped.
    void Reset();

    // The "services" web address, ending in "/"; filled by the application.
    String servicesBase;
    uint8_t deviceUid[24] = {};
    BigInt exponent;
    BigInt modulus;
    AppealRandomness random;
    // Opens the page the services named; true when a browser started.
    std::function<bool(const char*)> openPage;

    std::string userName;
    int32_t result = kIdle;
    uint32_t key[4] = {};
    SharedRef<HttpRequest> challengeRequest;
    SharedRef<HttpRequest> appealRequest;

private:
    void Continue();
    void TakeReply();
};

// The project's account-appeal public key (decimal).
inline constexpr const char* kAccountAppealModulus =
    "93966256589688185323328566446489239439078430267155432137467648344299535579443770020287968587115649151465"
    "72926272"
    "206194878810199272845464320181985014747749";
inline constexpr const char* kAccountAppealExponent =
    "57458160541920673282627218208562783271217623156137273005450492256395219012139";

}  // namespace kel
