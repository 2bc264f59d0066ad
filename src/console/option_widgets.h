// The toolkit's value widgets: a text label, a push button, a checkbox and a
// slider that snaps to its step.
// They draw through their panel and fire their events as the panel's widgets
// do; main thread only.
#pragma once

#include "console/widget_panel.h"

namespace kel {

class WidgetLabel : public Widget {
public:
    explicit WidgetLabel(const char* text) : Widget(widget_kind::kLabel, text) {}

    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& w, int32_t& h) override;
    // A label ignores the pointer.
    bool OnMouseButton(bool, float, float) override { return false; }
    bool OnMouseMove(float, float) override { return false; }

    bool growOnly = false;  // the measured size never shrinks
    int32_t wrapWidth = -1;  // positive: laid out in a box this wide
};

class WidgetButton : public Widget {
public:
    explicit WidgetButton(const char* caption) : Widget(widget_kind::kButton, caption) {}

    void SetFocused(bool on) override;
    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& w, int32_t& h) override;
    // Every release it receives clicks, wherever the pointer is.
    bool OnMouseButton(bool pressed, float x, float y) override;
    bool OnMouseDrag(float x, float y) override;
    bool OnMouseMove(float, float) override { return true; }

    bool pressed = false;
    int32_t fixedWidth = -1;  // -1 sizes to the text
    int32_t textX = 0;
};

class WidgetToggle : public Widget {
public:
    using Widget::Widget;

    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& w, int32_t& h) override;
    bool OnMouseButton(bool pressed, float x, float y) override;
    bool OnMouseMove(float, float) override { return true; }
    void Snapshot() override { remembered = ticked; }
    void Revert() override;
    bool IsChecked() const override { return ticked; }
    void SetChecked(bool on) override { ticked = on; }
    // Only the text "1" ticks it.
    bool LoadSettings(const WidgetSettingsNode& node) override;
    void SaveSettings(WidgetSettingsNode& node) override { node.text.assign(1, ticked ? '1' : '0'); }
    virtual void DrawBox(int32_t x, int32_t y) = 0;

    bool ticked = false;
    bool remembered = false;
};

class WidgetCheckbox : public WidgetToggle {
public:
    explicit WidgetCheckbox(const char* text) : WidgetToggle(widget_kind::kCheckbox, text) {}
    void DrawBox(int32_t x, int32_t y) override;
};

class WidgetSlider : public Widget {
public:
    WidgetSlider(const char* label, float min, float max, float step);

    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& w, int32_t& h) override;
    bool OnMouseButton(bool pressed, float x, float y) override;
    // Ctrl drags relative to the last position (Shift finer, Alt coarser).
    bool OnMouseDrag(float x, float y) override;
    bool OnMouseMove(float x, float y) override;
    void Snapshot() override { remembered = value; }
    void Revert() override;
    bool LoadSettings(const WidgetSettingsNode& node) override;
    void SaveSettings(WidgetSettingsNode& node) override { node.text = valueText; }
    // Snaps v to the step (in decimal places of the step) and keeps it in range.
    virtual void SetValue(float v);
    // Clamps, sets and sends Changed when the value moved.
    void SetValueAndNotify(float v);

    float fineFactor = 4.0f;
    float coarseFactor = 4.0f;
    int32_t labelGap = 3;
    float trackHeightRatio = 0.75f;
    float handleWidthRatio = 0.5f;
    int32_t handleOffset = 10;
    int32_t handleWidth = 7;
    int32_t lineHeight = 20;
    int32_t trackWidth = 250;
    int32_t trackHeight = 10;
    int32_t track[4] = {0, 0, 0, 0};   // left, top, right, bottom
    int32_t handle[4] = {0, 0, 0, 0};  // left, top, right, bottom
    std::string label;
    std::string minText;
    std::string maxText;
    std::string valueText;
    int32_t labelWidth = 50;
    int32_t labelHeight = 17;
    float value = 1.5f;
    float requested = 1.5f;
    float remembered = 0.0f;
    float min = 0.0f;
    float max = 1.0f;
    float step = 0.01f;
    float valuePerPixel = 0.01f;
    float lastPointerX = 0.0f;
    bool handleHot = false;
    bool dragging = false;
};

// "%f" with the trailing zeros of its fraction and then its point removed.
std::string WidgetValueText(float v);

}  // namespace kel
