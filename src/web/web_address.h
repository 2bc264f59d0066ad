// Addresses of the game's web pages: the host from the environment (test
// environments add a suffix, the local one is "local"), the game's domain
// word, the language and affiliate numbers and the optional "p" text.
#pragma once

#include <cstdint>

#include "core/text/string.h"

namespace kel {

// What a page address depends on; the start-up fills it once.
struct WebAddressContext {
    const int32_t* environment = nullptr;  // null: the live environment
    const char* gameWord = "";             // the selected game's short identifier
    uint32_t language = 0;
    uint32_t affiliate = 0;
    const char* pText = "";  // a launcher text; empty for none
};

inline constexpr const char* AccountCreationPath =
    "m=account-creation/g=vornhaven/create_account?mod=vh-mobile&ssl=1&dest=";
inline constexpr const char* MobilePlayPath = "/mobile/play";

// "<scheme><host>.<game>.com/l=<language>/a=<affiliate>[/p=<p>]/".
String BuildWebServiceUrl(const WebAddressContext& context, const char* subDomain, bool secure);
// The account-creation page on the "secure" host.
String AccountCreationUrl(const WebAddressContext& context, bool secure);

}  // namespace kel
