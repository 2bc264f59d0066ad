// What an error report asks of the application: the report address, the
// identity texts and the state block. Reports are made on whichever thread
// failed, so everything here reads values fixed by the first start-up step.
#pragma once

#include "core/text/host_services.h"
#include "platform/error_report_uploader.h"

namespace kel {

class MyrApp;

// Also the application's host services: the report address is the current
// server's base URL. The server connector stands for the game connection:
// once it exists, reports go to the world it connects to next.
class AppReportContext final : public ReportContext, public HostServices {
public:
    explicit AppReportContext(MyrApp& app) : app_(app) {}

    // Empty while the server connector exists without an endpoint; before it
    // exists, the address of parameter 38's host (port 80 in the live
    // environment, else 7000 plus parameter 50).
    String ReportBaseUrl() override;

    bool HasGameConnection() const override;
    const ServerEndpoint* GameConnectionEndpoint() const override;
    String EndpointBaseUrl(const ServerEndpoint& endpoint) const override;
    bool ConfiguredTls() const override;
    String ConfiguredHostName() const override;
    bool InDefaultEnvironment() const override;
    uint32_t ConfiguredWorld() const override;
    String ClientToken() override;
    String PlatformText() override;
    String UserText() override;
    int32_t Environment() override;
    void WriteStateRecord(ByteBuffer& buffer, bool withToken) override;

private:
    MyrApp& app_;
};

// The host of a URL: after "://" when present, up to the first ':', '/' or '?'.
std::string UrlHost(const std::string& url);

}  // namespace kel
