// Not built yet: the built-in loading screen shown while the client starts
// without the launcher. It keeps the last progress value it was given.
#pragma once

namespace kel {

// Main thread only.
class LoadingScreen {
public:
    virtual ~LoadingScreen() = default;
    void SetProgress(float percent) { progress = percent; }

    float progress = 0.0f;
};

}  // namespace kel
