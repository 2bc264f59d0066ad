// The world scene's own drawable. Nothing says what it draws: it keeps its
// shader feature numbers and the per-scene state the world's reset clears,
// and, registered with the world view, queues nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "render/render_submitters.h"

namespace kel {

class SceneDrawable : public RenderDrawable {
public:
    struct Entry {
        uint8_t byte = 0;
        int32_t value = 0;
    };

    explicit SceneDrawable(std::initializer_list<int32_t> featureNumbers) {
        for (int32_t n : featureNumbers)
            if (n >= 0 && n < 96) features[static_cast<size_t>(n / 32)] |= 1u << (n % 32);
        stateBits |= 0x0a;
    }

    void SubmitDraws(RenderQueue&, Renderer&, const RenderList&, RenderFeatureSet&) override {}

    // The per-scene state back to its start.
    void ResetSceneState() {
        values = {0, 0, 0};
        index = -1;
        tail = {0, 0};
    }
    bool HasFeature(int32_t n) const {
        return n >= 0 && n < 96 && (features[static_cast<size_t>(n / 32)] >> (n % 32)) & 1u;
    }

    std::array<uint32_t, 3> features{0, 0, 0};
    std::array<Entry, 32> tableA{}, tableB{};
    int32_t index = -1;
    uint32_t stateBits = 0;
    std::array<int32_t, 3> values{0, 0, 0};
    std::array<int32_t, 2> tail{0, 0};
};

}  // namespace kel
