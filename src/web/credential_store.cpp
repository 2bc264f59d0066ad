// The credential store on libsecret's synchronous calls. Items live in the
// default collection under this program's schema, told apart by "name".
#include "web/credential_store.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/diag/logger.h"
#include "platform/settings_group.h"

namespace kel {

namespace {

const SecretSchema* Schema() {
    static const SecretSchema schema = {
        "com.zarvo.myrclient.Credential",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Only the store's own message: it never holds the secret.
void LogError(const char* what, const char* name, GError* error) {
    Logger::Instance().Log("credentials: %s of \"%s\" failed: %s", what, name,
                           error ? error->message : "unknown");
    if (error) g_error_free(error);
}

std::string GroupText(SettingsGroup& group, const char* key) {
    const uint32_t length = group.GetLength(key);
    if (length == 0) return {};
    std::string value(length + 1, '\0');
    uint32_t capacity = length + 1;
    if (!group.GetBytes(key, value.data(), capacity)) return {};
    value.resize(capacity);
    return value;
}

}  // namespace

bool CredentialStore::Reachable() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus != nullptr && bus[0] != '\0';
}

bool CredentialStore::Store(const char* name, const std::string& secret) {
    if (!Reachable()) return false;
    char label[96];
    std::snprintf(label, sizeof label, "myrclient %s", name);
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label, secret.c_str(),
                                                   nullptr, &error, "name", name, nullptr);
    if (!ok) {
        LogError("storing", name, error);
        return false;
    }
    return true;
}

std::optional<std::string> CredentialStore::Lookup(const char* name) {
    if (!Reachable()) return std::nullopt;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "name", name, nullptr);
    if (error) {
        LogError("looking up", name, error);
        if (secret) secret_password_free(secret);
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

bool CredentialStore::Remove(const char* name) {
    if (!Reachable()) return false;
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "name", name, nullptr);
    if (error) {
        LogError("removing", name, error);
        return false;
    }
    return true;
}

bool CredentialStore::MoveFromSettings(SettingsGroup& group, const char* key, const char* name,
                                       std::string (*transform)(const std::string&)) {
    if (!group.HasStore()) return false;
    const std::string stored = GroupText(group, key);
    if (stored.empty()) return false;
    if (!Store(name, transform ? transform(stored) : stored)) return false;
    group.Remove(key);
    return true;
}

std::optional<uint32_t> CredentialStore::LookupTrustValue(int64_t accountKey) {
    char name[24];
    std::snprintf(name, sizeof name, "%lld", static_cast<long long>(accountKey));
    const std::optional<std::string> text = Lookup(name);
    if (!text || text->empty() || text->size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace kel
