// The server base URL built from the host's client fields.
#include "core/text/host_services.h"

#include <utility>

namespace kel {

void HostServices::CurrentServerBaseUrl(String& destination) const {
    if (HasGameConnection()) {
        const ServerEndpoint* endpoint = GameConnectionEndpoint();
        destination = endpoint != nullptr ? EndpointBaseUrl(*endpoint) : String();
        return;
    }
    // The default environment uses port 80; every other
    // environment puts world n on port 7000 + n, kept to 16 bits.
    uint16_t port = InDefaultEnvironment() ? 80 : static_cast<uint16_t>(ConfiguredWorld() + 7000);
    String url;
    url.Reserve(200);
    const String host = ConfiguredHostName();
    url.AppendFormat("%s%s:%u", ConfiguredTls() ? "https://" : "http://", host.CStr(),
                     static_cast<unsigned>(port));
    destination = std::move(url);
}

}  // namespace kel
