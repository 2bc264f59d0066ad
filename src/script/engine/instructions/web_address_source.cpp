// The one slot of the web address source.
#include "script/engine/instructions/web_address_source.h"

namespace kel {

namespace {
WebAddressFunction gSource = nullptr;
}  // namespace

void SetWebServiceAddressSource(WebAddressFunction source) { gSource = source; }

bool WebServiceAddress(PooledString& out) {
    out.Resize(0);
    return gSource != nullptr && gSource(out);
}

}  // namespace kel
