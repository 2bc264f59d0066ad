// Web page addresses.
#include "web/web_address.h"

namespace kel {

namespace {

// The host suffixes of the four test environments (tokens 1, 2, 3 and 5).
const char* TestSuffix(int32_t token) {
    switch (token) {
        case 1:
            return "-qa";
        case 2:
            return "-rc";
        case 3:
            return "-wip";
        case 5:
            return "-int";
        default:
            return nullptr;
    }
}

}  // namespace

String BuildWebServiceUrl(const WebAddressContext& context, const char* subDomain, bool secure) {
    const int32_t token = context.environment ? *context.environment : 0;
    String host;
    if (const char* suffix = TestSuffix(token)) {
        host.Format("%s%s", subDomain, suffix);
    } else if (token == 4) {
        host.AssignCString("local");
    } else {
        host.AssignCString(subDomain);
    }
    String tail;
    if (context.pText && context.pText[0] != '\0') tail.Format("/p=%s", context.pText);
    String url;
    url.Format("%s%s.%s.com/l=%u/a=%u%s/", secure ? "https://" : "http://", host.CStr(),
               context.gameWord ? context.gameWord : "", context.language, context.affiliate, tail.CStr());
    return url;
}

String AccountCreationUrl(const WebAddressContext& context, bool secure) {
    String url = BuildWebServiceUrl(context, "secure", secure);
    url.AppendCString(AccountCreationPath);
    url.AppendCString(MobilePlayPath);
    return url;
}

}  // namespace kel
