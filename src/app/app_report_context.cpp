// The application's report context.
#include "app/app_report_context.h"

#include <malloc.h>

#include <cstring>
#include <string>

#include "app/myr_app.h"
#include "platform/system_info.h"

namespace kel {

namespace {

String FromText(const std::string& text) {
    return StringPrintf("%s", text.c_str());
}

}  // namespace

std::string UrlHost(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of(":/?", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

String AppReportContext::ReportBaseUrl() {
    // The connector has no endpoints yet, so once it exists there is no address.
    if (app_.serverConnector != nullptr) return String();
    const LaunchParameters& p = app_.parameters;
    const int32_t* environment = p.Environment();
    bool live = environment == &EnvironmentTable[0];
    unsigned port = live ? 80u : static_cast<uint16_t>(7000 + p.Integer(50));
    return StringPrintf("%s%s:%u", p.secureAddress ? "https://" : "http://", UrlHost(p.Text(38)).c_str(),
                        port);
}

String AppReportContext::ClientToken() {
    return FromText(app_.parameters.Text(6));
}

String AppReportContext::PlatformText() {
    SystemInfo* info = CurrentSystemInfo();
    return info ? StringPrintf("%s", info->platformName.CStr()) : String();
}

String AppReportContext::UserText() {
    return String();  // no login session is kept yet
}

int32_t AppReportContext::Environment() {
    const int32_t* environment = app_.parameters.Environment();
    return environment ? *environment : 0;
}

void AppReportContext::WriteStateRecord(ByteBuffer& buffer, bool withToken) {
    const std::string& token = app_.parameters.Text(6);
    buffer = ByteBuffer(256 + token.size());
    buffer.WriteU8(0);  // no loaded map area
    buffer.WriteU8(0);  // no local player
    buffer.WriteU8(1);
    buffer.WriteU8(0);  // no graphics settings, so no antialiasing
    MainWindow* window = app_.Window();
    uint8_t windowState = 2;
    if (window != nullptr && window->sdlWindow != nullptr) {
        uint32_t flags = SDL_GetWindowFlags(window->sdlWindow);
        windowState = (flags & SDL_WINDOW_MINIMIZED) ? 3 : (flags & SDL_WINDOW_SHOWN) ? 1 : 2;
    }
    buffer.WriteU8(windowState);
    buffer.WriteU16(0);  // renderer screen width and height
    buffer.WriteU16(0);
    buffer.WriteU8(1);
    buffer.WriteU8(1);
    buffer.WriteU8(0);  // without graphics settings: 0, 1, 0
    buffer.WriteU8(1);
    buffer.WriteU8(0);
    struct mallinfo2 m = mallinfo2();
    buffer.WriteU16(static_cast<uint16_t>(m.uordblks >> 20));
    buffer.WriteU8(static_cast<uint8_t>(app_.GetState()));
    SystemInfo* info = CurrentSystemInfo();
    buffer.WriteU16(static_cast<uint16_t>(info ? info->memoryMiB : 0));
    // Over plain http the token stays out of the report.
    if (withToken && !token.empty()) buffer.WriteBytes(token.data(), token.size());
    buffer.WriteU8(0);
}

}  // namespace kel
