// The stored values of the settings groups with any bytes: the rows a store
// gives back when a group is read, through the groups that decode them at
// start-up (the "player" group's device identifier, the "console" group's
// history lines, the graphics settings' "Config" group) and the plain
// getters. Input: fields split at 0 bytes, taken in pairs as key and value;
// every group reads the same rows. Whatever they hold, the identifier is
// made of its hex digits or 0xFF, the history keeps the stored lines in
// order, and every graphics setting lands inside its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "platform/graphics_settings.h"
#include "platform/settings_group.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// The rows of this input, and the reads waiting for the pump.
Rows gRows;
std::deque<std::function<void()>> gPending;

class RowStore final : public kel::SettingsStore {
public:
    void QueueRead(const char*, kel::SettingsRowHandler onRow, kel::SettingsErrorHandler) override {
        gPending.push_back([onRow] {
            for (const auto& [key, value] : gRows) {
                kel::ByteArray bytes;
                bytes.Resize(value.size(), kel::kResizeNoZero);
                if (!value.empty()) std::memcpy(bytes.Data(), value.data(), value.size());
                onRow(key.c_str(), std::move(bytes));
            }
            onRow("--end--", kel::ByteArray());
        });
    }
    void QueueWrite(const char*, kel::ByteArray, kel::SettingsDoneHandler onDone,
                    kel::SettingsErrorHandler) override {
        if (onDone) onDone("");
    }
    void QueueDelete(const char*, kel::SettingsDoneHandler onDone, kel::SettingsErrorHandler) override {
        if (onDone) onDone("");
    }
};

class RowOwner final : public kel::StorageOwner {
public:
    kel::SharedRef<kel::SettingsStore> OpenStore(const char*, bool, bool) override {
        return kel::MakeShared<RowStore>();
    }
    Pump StorePump() const override { return &RunPending; }
    bool FlushStores(uint32_t) override { return true; }
    static void RunPending() {
        while (!gPending.empty()) {
            std::function<void()> next = std::move(gPending.front());
            gPending.pop_front();
            next();
        }
    }
};

// The renderer and the main view's features, as a device without a window
// answers; the settings push into them and read nothing back.
class QuietRenderer final : public kel::GraphicsRenderer {
public:
    bool CanEnableFeature(int) override { return true; }
    bool HasTarget(const char*) override { return true; }
    void SetMaxAnisotropy(float) override {}
    void RebuildAtlases() override {}
    void SetPostAntialiasing(bool) override {}
    void SetPostAntialiasingQuality(int) override {}
    void SetBloom(bool) override {}
    void SetBloomParameters(const int (&)[5]) override {}
    void SetDepthOfField(bool) override {}
    bool CreateTargets(int) override { return true; }
    void SetTextureFlag(bool) override {}
    void SetAmbientOcclusionLevel(int) override {}
    int64_t FreeVideoMemoryKb() override { return 0; }
    bool IsMainWindowFullscreen() override { return false; }
    void LeaveFullscreen() override {}
    bool EnterFullscreen() override { return true; }
};

class QuietFeatures final : public kel::GraphicsFeatureSet {
public:
    void Enable(int) override {}
    void Disable(int) override {}
    bool IsEnabled(int) override { return false; }
    bool IsActive(int) override { return false; }
    void SetHandlerLevel(int, int) override {}
    void SetHandlerSampleCount(int, int) override {}
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// The value the group holds for a key: the last row of it.
const std::string* Stored(const std::string& key) {
    const std::string* found = nullptr;
    for (const auto& [k, v] : gRows)
        if (k == key) found = &v;
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    // A key holds no 0 byte: it is cut at the first one, as the store's text keys are.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back().push_back(static_cast<char>(data[i]));
    }
    gRows.clear();
    gPending.clear();
    for (size_t i = 0; i + 1 < fields.size(); i += 2)
        if (!fields[i].empty() && fields[i] != "--end--") gRows.emplace_back(fields[i], fields[i + 1]);
    RowOwner owner;

    // The device identifier: "uid" as hex digits, 0xFF where none is left.
    {
        kel::PlayerGroup player;
        player.group.OpenWithCallback(owner, "player",
                                      [&player](kel::SettingsGroup&) { kel::LoadDeviceUid(player); });
        player.group.WaitLoaded();
        const std::string* uid = Stored("uid");
        if (uid && !uid->empty() && uid->size() < 255) {
            for (size_t i = 0; i < 24; ++i) {
                const uint8_t expected =
                    2 * i + 1 < uid->size()
                        ? static_cast<uint8_t>(HexDigit((*uid)[2 * i]) << 4 | HexDigit((*uid)[2 * i + 1]))
                        : 0xFF;
                if (player.deviceUid[i] != expected) __builtin_trap();
            }
        }
        player.group.Clear();
    }

    // The console's history: "0" (the newest) to "99", up to the first empty one.
    {
        kel::SettingsGroup console;
        console.Open(owner, 1, "console");
        console.WaitLoaded();
        std::vector<std::string> history;
        kel::LoadHistoryLines(console, history);
        if (history.size() > 100) __builtin_trap();
        for (size_t i = 0; i < history.size(); ++i) {
            const std::string* line = Stored(std::to_string(history.size() - 1 - i));
            if (!line || *line != history[i]) __builtin_trap();
        }
        // Each value read back as a number and as bytes, into a small buffer too.
        for (const auto& [key, value] : gRows) {
            int32_t number = 0;
            if (!console.GetInt(key.c_str(), number)) __builtin_trap();
            char small[8];
            uint32_t length = sizeof small;
            const bool fits = console.GetBytes(key.c_str(), small, length);
            const std::string* held = Stored(key);
            if (length != held->size() || fits != (held->size() < sizeof small)) __builtin_trap();
            if (fits && std::memcmp(small, held->data(), held->size()) != 0) __builtin_trap();
        }
    }

    // The graphics settings: every stored value is cut to its setting's bounds.
    {
        QuietRenderer renderer;
        QuietFeatures features;
        kel::GraphicsCapabilities caps;
        kel::GraphicsSettings settings(caps, renderer, features, false, &owner);
        RowOwner::RunPending();
        if (settings.group) settings.group->WaitLoaded();
        kel::GraphicsSetting* const* all = settings.Settings();
        for (int i = 0; i < kel::GraphicsSettings::kSettingCount; ++i) {
            const kel::GraphicsSetting* s = all[i];
            if (s == nullptr) continue;
            // Two settings are bounded as unsigned numbers, the rest as signed.
            const bool asUnsigned = s == settings.gameRenderScale || s == settings.interfaceScale;
            const bool inside = asUnsigned
                                    ? static_cast<uint32_t>(s->value) >= static_cast<uint32_t>(s->min) &&
                                          static_cast<uint32_t>(s->value) <= static_cast<uint32_t>(s->max)
                                    : s->value >= s->min && s->value <= s->max;
            if (!inside) __builtin_trap();
        }
    }
    gPending.clear();
    return 0;
}
