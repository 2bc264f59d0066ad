// The one slot of the web address source.
#include "script/instructions/web_address_source.h"

namespace kel {

namespace {
WebAddressSource* gSource = nullptr;
}  // namespace

void SetWebAddressSource(WebAddressSource* source) { gSource = source; }

WebAddressSource* CurrentWebAddressSource() { return gSource; }

bool WebServiceAddress(PooledString& out) {
    out.Resize(0);
    return gSource != nullptr && gSource->ServiceAddress("www", out);
}

}  // namespace kel
