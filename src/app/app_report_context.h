// What an error report asks of the application: the report address, the
// identity texts and the state block. Reports are made on whichever thread
// failed, so everything here reads values fixed by the first start-up step.
#pragma once

#include "platform/error_report_uploader.h"

namespace kel {

class MyrApp;

class AppReportContext final : public ReportContext {
public:
    explicit AppReportContext(MyrApp& app) : app_(app) {}

    // Empty while the server connector exists without an endpoint; before it
    // exists, the address of parameter 38's host (port 80 in the live
    // environment, else 7000 plus parameter 50).
    String ReportBaseUrl() override;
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
