// The desktop's credential store (the freedesktop Secret Service, through
// libsecret): the direct-login password under "directlogin" and one
// authenticator trust value per account key. Nothing here is ever written to
// a settings group or a log line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kel {

class SettingsGroup;

// Main thread only. Each call waits for the store's answer.
class CredentialStore {
public:
    // The entry of the direct-login password.
    static constexpr const char* kDirectLogin = "directlogin";

    CredentialStore() = default;
    virtual ~CredentialStore() = default;

    // Keeps `secret` under `name`, replacing an earlier one; false when the
    // store cannot be reached or refused.
    virtual bool Store(const char* name, const std::string& secret);
    // The secret under `name`, or none (also when the store cannot be reached).
    virtual std::optional<std::string> Lookup(const char* name);
    // Deletes the item when it exists; false when the store cannot be reached.
    virtual bool Remove(const char* name);

    // Moves a value an older client left under `key` in `group` into the
    // store under `name`, after `transform`, and removes the key from the
    // group. The group keeps it when the store would not take it. True when
    // moved.
    bool MoveFromSettings(SettingsGroup& group, const char* key, const char* name,
                          std::string (*transform)(const std::string&));

    // The trust value of an account; a stored text that is not a decimal
    // 32-bit number counts as none.
    std::optional<uint32_t> LookupTrustValue(int64_t accountKey);

    // A session bus is named in the environment. Without one nothing is
    // attempted: the library would otherwise try to start a bus of its own.
    static bool Reachable();
};

}  // namespace kel
