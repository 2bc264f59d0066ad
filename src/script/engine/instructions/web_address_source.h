// Where the web page instruction finds the address of the "www" service: the
// web layer sits above the engine, so the application hands in a function.
// Until one is set the instruction opens nothing. Main thread only.
#pragma once

#include "core/text/string.h"

namespace kel {

// Fills `out` with the service address; false when there is none.
using WebAddressFunction = bool (*)(PooledString& out);

void SetWebServiceAddressSource(WebAddressFunction source);
bool WebServiceAddress(PooledString& out);

}  // namespace kel
