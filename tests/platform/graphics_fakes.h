// A renderer and a feature set that record what the graphics settings push into
// them, for the settings tests: the real renderer comes with its own subsystem.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/graphics_settings.h"

namespace kel::test {

// Answers the graphics settings with values a test has set beforehand, and turns the calls that
// change something into short text entries in call order. Join makes one string of such a log, so
// a test can compare a whole sequence at once. The renderer and the feature set keep separate
// logs, so the order between a call to one and a call to the other is not recorded.
class RecordingRenderer final : public GraphicsRenderer {
public:
    std::set<int> enableable;  // features whose handler can enable
    bool hasNormalDepth = true;
    bool fullscreen = false;
    bool fullscreenAllowed = true;
    int64_t freeKb = 0;
    int failingSamples = -1;  // CreateTargets fails for this count
    std::vector<int> canEnableAsked;
    std::vector<std::string> log;

    bool CanEnableFeature(int feature) override {
        // Questions go into a list of their own, so asking does not disturb the sequence in the
        // log.
        canEnableAsked.push_back(feature);
        return enableable.count(feature) != 0;
    }
    bool HasTarget(const char* name) override {
        return hasNormalDepth && std::string(name) == "GBufferNormalDepth";
    }
    void SetMaxAnisotropy(float a) override { Log("anisotropy " + std::to_string(static_cast<int>(a))); }
    void RebuildAtlases() override { Log("atlases"); }
    void SetPostAntialiasing(bool on) override { Log(std::string("postAA ") + (on ? "on" : "off")); }
    void SetPostAntialiasingQuality(int q) override { Log("postAAQuality " + std::to_string(q)); }
    void SetBloom(bool on) override { Log(std::string("bloom ") + (on ? "on" : "off")); }
    void SetBloomParameters(const int (&f)[5]) override {
        std::string s = "bloomParams";
        for (int v : f) s += " " + std::to_string(v);
        Log(s);
    }
    void SetDepthOfField(bool on) override { Log(std::string("dof ") + (on ? "on" : "off")); }
    bool CreateTargets(int samples) override {
        // Logged before the answer is given, so a failed attempt shows too: with failingSamples at
        // 4, a caller that falls back to 2 leaves "targets 4" and then "targets 2".
        Log("targets " + std::to_string(samples));
        return samples != failingSamples;
    }
    void SetTextureFlag(bool on) override { Log(std::string("textureFlag ") + (on ? "on" : "off")); }
    void SetAmbientOcclusionLevel(int level) override { Log("aoLevel " + std::to_string(level)); }
    int64_t FreeVideoMemoryKb() override { return freeKb; }
    bool IsMainWindowFullscreen() override { return fullscreen; }
    void LeaveFullscreen() override { Log("leaveFullscreen"); }
    bool EnterFullscreen() override {
        Log("enterFullscreen");
        // A refused request leaves the flag as it was. LeaveFullscreen only logs, so the flag goes
        // back to false only when the test sets it.
        if (fullscreenAllowed) fullscreen = true;
        return fullscreenAllowed;
    }

    void Log(std::string s) { log.push_back(std::move(s)); }
};

class RecordingFeatureSet final : public GraphicsFeatureSet {
public:
    std::set<int> on;
    std::set<int> active;
    int levels[128] = {};
    std::vector<std::string> log;

    void Enable(int f) override {
        on.insert(f);
        log.push_back("+" + std::to_string(f));
    }
    void Disable(int f) override {
        on.erase(f);
        log.push_back("-" + std::to_string(f));
    }
    bool IsEnabled(int f) override { return on.count(f) != 0; }
    bool IsActive(int f) override { return active.count(f) != 0; }
    void SetHandlerLevel(int f, int level) override {
        // Nothing is logged for an inactive feature or an unchanged level; as levels start at 0, a
        // first call with 0 leaves no entry. An active f must lie in 0 to 127, the bounds of the
        // array.
        if (!IsActive(f) || levels[f] == level) return;
        levels[f] = level;
        log.push_back("level " + std::to_string(f) + "=" + std::to_string(level));
    }
    void SetHandlerSampleCount(int f, int samples) override {
        log.push_back("samples " + std::to_string(f) + "=" + std::to_string(samples));
    }
};

inline std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
}

}  // namespace kel::test
