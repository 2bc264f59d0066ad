// The application's report context.
#include "app/app_report_context.h"

#include <malloc.h>

#include <cstring>
#include <string>

#include "app/myr_app.h"
#include "app/world_area.h"
#include "scene_draw/error_report_block.h"
#include "platform/graphics_settings.h"
#include "render/canvas/canvas_2d.h"
#include "platform/system_info.h"
#include "web/server_connector.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/player_entity.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {

// The text goes in as an argument, not as the format, so a percent sign in it is copied literally.
// Copying stops at the first zero byte.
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
    String url;
    // The result comes back through url, and this object goes along as the provider of the answers
    // the function needs.
    kel::CurrentServerBaseUrl(url, *this);
    return url;
}

bool AppReportContext::HasGameConnection() const {
    // Tests only that the connector exists, not that it has an endpoint. GameConnectionEndpoint
    // can therefore still return null while this is true.
    return app_.connection.serverConnector != nullptr;
}

const ServerEndpoint* AppReportContext::GameConnectionEndpoint() const {
    const ServerConnector* connector = app_.connection.serverConnector.get();
    return connector ? connector->worldEndpoint.Get() : nullptr;
}

String AppReportContext::EndpointBaseUrl(const ServerEndpoint& endpoint) const {
    return endpoint.BaseUrl();
}

bool AppReportContext::ConfiguredTls() const {
    return app_.parameters.secureAddress;
}

String AppReportContext::ConfiguredHostName() const {
    return FromText(UrlHost(app_.parameters.Text(38)));
}

bool AppReportContext::InDefaultEnvironment() const {
    // Compares addresses, not values: only a pointer to the table's first entry counts. An equal
    // number stored elsewhere, or a null pointer, answers false.
    return app_.parameters.Environment() == &EnvironmentTable[0];
}

uint32_t AppReportContext::ConfiguredWorld() const {
    return static_cast<uint32_t>(app_.parameters.Integer(50));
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

// Each block fills its facts only when its source exists, and the rest keep their defaults, so a
// report can be made at any stage of start-up or shutdown. The buffer is written once, at the end.
void AppReportContext::WriteStateRecord(ByteBuffer& buffer, bool withToken) {
    ClientStateFacts facts;
    if (WorldState* state = app_.world.worldState.get()) {
        if (const WorldScene* scene = state->ActiveScene()) {
            facts.worldPresent = true;
            facts.firstSquareX = scene->minX;
            facts.firstSquareZ = scene->minZ;
            facts.lastSquareX = scene->maxX;
            facts.lastSquareZ = scene->maxZ;
        }
    }
    // The local shared pointer keeps the player alive while its display is read.
    const std::shared_ptr<PlayerEntity> player = app_.world.localPlayer.GetPlayer();
    if (player && player->display && player->display->Node() != nullptr) {
        facts.playerNode = player->display->Node();
        facts.playerLevel = player->display->Level();
    }
    if (GraphicsSettings* settings = app_.render.graphicsSettings.get()) {
        facts.graphicsSettingsPresent = true;
        // Each setting is checked separately and reads 0 when absent, so graphicsSettingsPresent
        // vouches for the settings object, not for the single values.
        facts.antialiasingMode = settings->antialiasingMode ? settings->antialiasingMode->value : 0;
        facts.water = settings->water ? settings->water->value : 0;
        facts.bloom = settings->bloom ? settings->bloom->value : 0;
    }
    MainWindow* window = app_.Window();
    if (window != nullptr && window->sdlWindow != nullptr) {
        uint32_t flags = SDL_GetWindowFlags(window->sdlWindow);
        // Minimized is tested first because a window can carry both flags: both give 3, shown
        // alone gives 1, neither gives 2.
        facts.windowState = (flags & SDL_WINDOW_MINIMIZED) ? 3 : (flags & SDL_WINDOW_SHOWN) ? 1 : 2;
    }
    if (app_.render.renderer && app_.interfaces.canvas2D) {
        facts.renderWidth = app_.interfaces.canvas2D->viewport.windowWidth;
        facts.renderHeight = app_.interfaces.canvas2D->viewport.windowHeight;
    }
    struct mallinfo2 m = mallinfo2();
    facts.heapMaximum = m.usmblks;
    facts.clientState = app_.GetState();
    SystemInfo* info = CurrentSystemInfo();
    facts.physicalMemoryMiB = info ? info->memoryMiB : 0;
    // Over plain http the token stays out of the report; the login bytes end with a 0.
    const std::string& token = app_.parameters.Text(6);
    // With the token "abc" the record gets four bytes, including the closing 0; without the token
    // only the 0 is added.
    if (withToken) facts.loginBytes = token;
    facts.loginBytes.push_back('\0');
    DescribeClientState(buffer, facts);
}

}  // namespace kel
