// Helpers shared by the application tests: a launcher argument list that
// passes the start-up checks, an application started without a window, and
// the process's thread count for checking that a failed start-up stopped what
// it started.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/myr_app.h"
#include "app/scratch_home.h"
#include "core/text/text_conversion.h"
#include "web/credential_store.h"

namespace kel::test {

inline const std::vector<std::string> kGoodArgs = {
    "myrclient", "50", "1", "38", "http://127.0.0.1/", "27", "0", "46", "0", "26", "0"};

// An application started without a window on `threads`; null, with the
// failure recorded, when its start-up fails.
inline std::unique_ptr<MyrApp> StartWithoutWindow(ThreadRegistry& threads,
                                                  const std::vector<std::string>& args = kGoodArgs) {
    auto app = std::make_unique<MyrApp>(nullptr, &threads);
    app->openWindow = false;
    LaunchConfig config;
    config.args = args;
    if (app->Start(config)) return app;
    ADD_FAILURE() << "start-up failed: " << app->StartupError();
    return nullptr;
}

// The reversible form an older client kept its direct-login password in.
inline std::string Rot13(const std::string& text) {
    String rotated;
    Rot13Copy(rotated, String::FromRange(text.data(), text.data() + text.size()));
    return std::string(rotated.CStr(), rotated.Length());
}

// Puts a fresh object into one of the application's slots and answers it;
// the application owns and deletes it like one its start-up made.
template <typename T, typename... Args>
T& Plant(std::unique_ptr<T>& slot, Args&&... args) {
    slot = std::make_unique<T>(std::forward<Args>(args)...);
    return *slot;
}

// The events of `events` that start with `prefix`, without it.
inline std::vector<std::string> EventsWithPrefix(const std::vector<std::string>& events,
                                                 const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : events)
        if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(prefix.size()));
    return out;
}

// An application without a window whose creations, deletions and progress
// are recorded in `events`.
class TracedAppTest : public ::testing::Test {
protected:
    TracedAppTest() {
        app = std::make_unique<MyrApp>(nullptr, &threads);
        app->openWindow = false;
        app->trace = [this](const std::string& e) { events.push_back(e); };
    }
    bool StartWith(const std::vector<std::string>& args) {
        LaunchConfig config;
        config.args = args;
        return app->Start(config);
    }

    ThreadRegistry threads;
    std::vector<std::string> events;
    std::unique_ptr<MyrApp> app;
};

inline size_t ThreadCount() {
    size_t n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

// The ids of the process's threads: a check that a step left no thread
// compares ids, as threads of earlier tests may end meanwhile.
inline std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return ids;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ids.insert(e->d_name);
    closedir(dir);
    return ids;
}
inline size_t ThreadsStartedSince(const std::set<std::string>& before) {
    size_t n = 0;
    for (const std::string& id : ThreadIds()) n += before.count(id) == 0 ? 1 : 0;
    return n;
}

// A credential store held in memory, with lookups: the desktop's Secret
// Service is not on the test machine.
struct MemoryCredentialStore final : CredentialStore {
    bool Store(const char* name, const std::string& secret) override {
        items[name] = secret;
        return true;
    }
    std::optional<std::string> Lookup(const char* name) override {
        const auto it = items.find(name);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    bool Remove(const char* name) override { return items.erase(name) > 0; }
    std::map<std::string, std::string> items;
};

}  // namespace kel::test
