// Where the web page instruction finds the address of a named service of the
// game's web site: the web layer sits above the engine, so the application
// hands in a source. Until one is set the instruction opens nothing. Main
// thread only.
#pragma once

#include "core/text/string.h"

namespace kel {

class WebAddressSource {
public:
    virtual ~WebAddressSource() = default;
    // Fills `out` with the address of `service` ("www"), ending in '/';
    // false when there is none.
    virtual bool ServiceAddress(const char* service, PooledString& out) = 0;
};

// Null takes the source away again.
void SetWebAddressSource(WebAddressSource* source);
WebAddressSource* CurrentWebAddressSource();
// The "www" service's address; false without a source.
bool WebServiceAddress(PooledString& out);

}  // namespace kel
