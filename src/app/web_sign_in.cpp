// Start-up and shut-down of the web sign-in records.
#include "app/web_sign_in.h"

#include "app/app_script_client.h"
#include "app/client_session.h"
#include "app/myr_app.h"
#include "app/state_packet_wiring.h"
#include "core/diag/logger.h"
#include "platform/error_pages.h"
#include "platform/user_folder.h"
#include "web/account_appeal.h"
#include "web/credential_store.h"
#include "web/one_time_login.h"
#include "web/web_address.h"
#include "web/web_session.h"

namespace kel {

void StartWebSignIn(MyrApp& app) {
    if (!app.connection.credentialStore) app.connection.credentialStore = std::make_unique<CredentialStore>();
    if (app.interfaces.session) {
        if (app.interfaces.session->MoveStoredPassword(app.connection.credentialStore.get()))
            Logger::Instance().Log(
                "credentials: the remembered direct-login password moved to the credential store");
    }
    const int32_t* environment = app.parameters.Environment();
    const bool local = environment && *environment == 4;
    std::string servicesUrl = app.connection.webServicesUrl;
    if (servicesUrl.empty()) {
        PathString value;
        if (ReadPreference(BaseFolder().CStr(), "web_services_url", value, nullptr))
            servicesUrl = value.CStr();
    }
    std::string clientSecret = kDefaultWebClientSecret;
    {
        PathString value;
        if (ReadPreference(BaseFolder().CStr(), "web_client_secret", value, nullptr) && value.Length() > 0)
            clientSecret = value.CStr();
    }
    app.connection.webSession = std::make_unique<WebSession>();
    // A local set-up without a services address has no web sign-in.
    if (!(local && servicesUrl.empty()))
        app.connection.webSession->Configure(servicesUrl.c_str(), clientSecret.c_str());
    app.connection.webSession->plainHttpAllowed = local;
    const LanguageRow* language = app.parameters.Language();
    app.connection.oneTimeLogin =
        std::make_unique<OneTimeLogin>(&app.connection.webSession->config.servicesBaseUrl,
                                       language ? static_cast<uint32_t>(language->id) : 0);
    app.connection.oneTimeLogin->plainHttpAllowed = local;

    app.connection.accountAppeal = std::make_unique<AccountAppealRequest>();
    AccountAppealRequest& appeal = *app.connection.accountAppeal;
    if (local && !servicesUrl.empty()) {
        // A local set-up asks its own web services.
        appeal.servicesBase.AssignCString(servicesUrl.c_str());
        if (servicesUrl.back() != '/') appeal.servicesBase.AppendCString("/");
    } else if (app.script.scriptClient) {
        appeal.servicesBase = BuildWebServiceUrl(app.script.scriptClient->webAddress, "services", false);
    }
    // The page the services name opens under the rules of every server-given address.
    appeal.openPage = [local](const char* url) {
        return ServerUrlAllowed(url, local) && OpenUrlInBrowser(url);
    };
}

void StopWebSignIn(MyrApp& app) {
    app.connection.accountAppeal.reset();
    app.connection.oneTimeLogin.reset();
    app.connection.webSession.reset();
    app.connection.credentialStore.reset();
}

}  // namespace kel
