// Settings groups: the asynchronous read of a group, the bounded wait for it,
// the getters and the write-through setters, and the "player" group's device
// identifier. A failed store is checked before every wait and write, so a
// group on it costs no waiting at all once the failure is known.
#include "platform/settings_group.h"

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text/fnv1_hash.h"

namespace kel {

namespace {

uint64_t SteadyMs() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint64_t>(ns.count()) / 1000000u;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

uint64_t (*SettingsGroup::clock)() = SteadyMs;

uint32_t SettingsKeyHash(const char* key, size_t length) {
    // A key ends at its first NUL, whatever length the caller gives.
    return Fnv1Hash32(key, strnlen(key, length));
}

void SettingsGroup::Open(StorageOwner& owner, uint32_t scope, const char* name) {
    assert(name != nullptr);
    assert(!store_ && !link_);
    try {
        scope_ = scope;
        name_ = name;
        entries_.max_load_factor(1.0f);
        loaded_ = false;
        storeFailed_ = false;
        pump_ = owner.StorePump();
        store_ = owner.OpenStore(scope == 1 ? "Settings" : "GlobalSettings", scope == 1, true);
        Load();
    } catch (...) {
        Clear();
        throw;
    }
}

void SettingsGroup::OpenWithCallback(StorageOwner& owner, const char* name, LoadedCallback onLoaded) {
    onLoaded_ = std::move(onLoaded);
    Open(owner, 1, name);
}

std::string SettingsGroup::FullKey(const char* key) const {
    std::string full = name_;
    if (full.empty() || (full.back() != '/' && full.back() != '\\')) full += '/';
    full += key;
    return full;
}

void SettingsGroup::Load() {
    if (!store_) {
        // Without a store there is nothing to wait for: the group is empty.
        storeFailed_ = true;
        Finish();
        return;
    }
    if (NoticeFailedStore()) return;
    if (link_) link_->group = nullptr;
    link_ = std::make_shared<Link>(Link{this});
    std::shared_ptr<Link> link = link_;
    store_->QueueRead(
        FullKey("*").c_str(),
        [link](const char* key, ByteArray value) {
            if (link->group != nullptr) link->group->OnRow(key, value);
        },
        [link](const char* key, int32_t error, const char* message) {
            if (link->group != nullptr) link->group->OnReadError(key, error, message);
        });
}

void SettingsGroup::WaitLoaded() {
    if (loaded_) return;
    if (NoticeFailedStore()) return;
    const uint64_t start = clock();
    for (;;) {
        if (loaded_) return;
        // A store that fails meanwhile ends the wait at once.
        if (NoticeFailedStore()) return;
        if (clock() >= start + kWaitMs) return;
        if (pump_ == nullptr) return;
        pump_();
    }
}

bool SettingsGroup::NoticeFailedStore() {
    if (storeFailed_) return true;
    if (!store_ || !store_->Failed()) return false;
    storeFailed_ = true;
    if (!loaded_) Finish();
    return true;
}

SettingsLoad SettingsGroup::Status() {
    if (NoticeFailedStore()) return SettingsLoad::kFailed;
    return loaded_ ? SettingsLoad::kReady : SettingsLoad::kNotYet;
}

void SettingsGroup::Finish() {
    loaded_ = true;
    setBeforeLoad_.clear();
    if (link_) link_->group = nullptr;
    if (onLoaded_) onLoaded_(*this);
}

void SettingsGroup::OnRow(const char* key, const ByteArray& value) {
    if (loaded_) return;
    if (std::strcmp(key, "--end--") == 0) {
        Finish();
        return;
    }
    // A value set while the read was on its way is newer than the stored one.
    if (setBeforeLoad_.count(key) != 0) return;
    entries_[key].assign(reinterpret_cast<const char*>(value.Data()), static_cast<size_t>(value.Count()));
}

void SettingsGroup::OnReadError(const char*, int32_t, const char*) {
    if (loaded_) return;
    if (NoticeFailedStore()) return;
    Finish();
}

bool SettingsGroup::GetInt(const char* key, int32_t& out) {
    WaitLoaded();
    auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    // c_str() keeps the NUL after the bytes, so the value parses in place.
    out = static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(found->second.c_str(), nullptr, 10)));
    return true;
}

bool SettingsGroup::GetBytes(const char* key, void* buffer, uint32_t& length) {
    WaitLoaded();
    const uint32_t capacity = length;
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        length = 0;
        return false;
    }
    const size_t n = found->second.size();
    length = static_cast<uint32_t>(n);
    if (n >= capacity) return false;
    std::memcpy(buffer, found->second.data(), n);
    static_cast<char*>(buffer)[n] = '\0';
    return true;
}

uint32_t SettingsGroup::GetLength(const char* key) {
    WaitLoaded();
    auto found = entries_.find(key);
    return found == entries_.end() ? 0 : static_cast<uint32_t>(found->second.size());
}

bool SettingsGroup::Set(const char* key, const void* bytes, uint32_t length) {
    WaitLoaded();
    assert(bytes != nullptr || length == 0);
    std::string value(static_cast<const char*>(bytes), length);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        found = entries_.emplace(key, std::move(value)).first;
    } else {
        if (found->second == value) return true;
        found->second = std::move(value);
    }
    if (!loaded_) setBeforeLoad_.insert(found->first);
    Persist(found->first);
    return true;
}

bool SettingsGroup::SetInt(const char* key, int64_t value) {
    char text[24];
    int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return Set(key, text, static_cast<uint32_t>(n));
}

void SettingsGroup::Remove(const char* key) {
    WaitLoaded();
    const std::string name(key);
    const bool present = entries_.erase(name) != 0;
    // A row still on its way from the store must not bring the key back.
    if (!loaded_) setBeforeLoad_.insert(name);
    if (present || !loaded_) Persist(name);
}

void SettingsGroup::Persist(const std::string& key) {
    // A failed store keeps the values in memory only.
    if (!store_ || NoticeFailedStore()) return;
    std::string full = FullKey(key.c_str());
    // A failed write is neither reported nor retried.
    auto ignoreDone = [](const char*) {};
    auto ignoreError = [](const char*, int32_t, const char*) {};
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        ByteArray bytes;
        bytes.Resize(found->second.size(), kResizeNoZero);
        if (!found->second.empty()) std::memcpy(bytes.Data(), found->second.data(), found->second.size());
        store_->QueueWrite(full.c_str(), std::move(bytes), ignoreDone, ignoreError);
    } else {
        store_->QueueDelete(full.c_str(), ignoreDone, ignoreError);
    }
}

void SettingsGroup::Clear() {
    // Rows still on their way find the link empty and go nowhere.
    if (link_) link_->group = nullptr;
    link_.reset();
    store_.Reset();
    onLoaded_ = nullptr;
    entries_.clear();
    setBeforeLoad_.clear();
    storeFailed_ = false;
    name_.clear();
    name_.shrink_to_fit();
    pump_ = nullptr;
}

void LoadDeviceUid(PlayerGroup& player) {
    SettingsGroup& group = player.group;
    if (group.GetLength("uid") != 0) {
        char text[255];
        uint32_t length = sizeof text;
        if (!group.GetBytes("uid", text, length)) return;
        // Only the digits the value has are read; a short value leaves the
        // rest of the identifier at 0xFF, the unknown device.
        std::memset(player.deviceUid, 0xFF, sizeof player.deviceUid);
        for (uint32_t i = 0; i < 24 && 2 * i + 1 < length; ++i)
            player.deviceUid[i] =
                static_cast<uint8_t>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
        return;
    }
    std::memset(player.deviceUid, 0xFF, sizeof player.deviceUid);
    char text[49];
    for (int i = 0; i < 24; ++i) std::snprintf(text + 2 * i, 3, "%02X", player.deviceUid[i]);
    group.Set("uid", text, 48);
}

void DeletePlayerGroup(PlayerGroup* player) {
    if (player == nullptr) return;
    (void)player->group.GetLength("uid");
    player->group.Clear();
    delete player;
}

void LoadHistoryLines(SettingsGroup& group, std::vector<std::string>& history) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        char key[12];
        std::snprintf(key, sizeof key, "%d", i);
        const uint32_t n = group.GetLength(key);
        if (n == 0) break;
        std::string line(n + 1, '\0');
        uint32_t length = n + 1;
        if (group.GetBytes(key, line.data(), length)) {
            line.resize(length);
            lines.push_back(std::move(line));
        }
    }
    history.insert(history.end(), lines.rbegin(), lines.rend());
}

}  // namespace kel
