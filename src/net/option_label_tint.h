// The tint of a debug option's caption: white while the option can be used,
// grey while it cannot. The option reaches its caption label weakly, so a
// label its menu already dropped is simply left alone. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace kel {

// A caption label: its colour (0xRRGGBBAA) is what it is drawn in.
struct OptionLabel {
    uint32_t colour = 0xffffffffu;
};

class OptionWidget {
public:
    static constexpr uint32_t kEnabledColour = 0xffffffffu;
    static constexpr uint32_t kDisabledColour = 0xc0c0c0ffu;

    explicit OptionWidget(std::weak_ptr<OptionLabel> caption) : label(std::move(caption)) {}

    // Tints the label, if it is still there.
    void SetLabelEnabled(bool on);
    // The option's enabled state, set by its owner; the label follows.
    void SetEnabled(bool on);
    // Tints the label again to the state held (a new label, a redraw).
    void Refresh() { SetLabelEnabled(enabled); }

    std::weak_ptr<OptionLabel> label;
    bool enabled = true;
};

}  // namespace kel
