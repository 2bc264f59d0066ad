// The toolkit's titled, scrollable list of strings: the row under the pointer
// becomes the selection, a click chooses it, and the arrow, page, Home and End
// keys move the selection while the list has the focus. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "console/widget_panel.h"

namespace kel {

class WidgetList : public Widget {
public:
    WidgetList(const char* title, std::vector<std::string> entries)
        : Widget(widget_kind::kList, title), items(std::move(entries)) {}

    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& w, int32_t& h) override;
    bool OnMouseButton(bool pressed, float x, float y) override;
    bool OnMouseDrag(float x, float y) override;
    bool OnMouseMove(float x, float y) override;
    bool OnWheel(float x, float y, float delta) override;
    int32_t GetSelectedIndex() const override { return selected; }
    const std::string& GetSelectedText() const override;
    bool LoadSettings(const WidgetSettingsNode& node) override;
    void SaveSettings(WidgetSettingsNode& node) override { node.text = std::to_string(selected); }
    bool OnKeyDown(int32_t key) override;
    bool WantsKeyboard() const override { return true; }

    // The common tail of every selection change: keeps the selection in the
    // items and on screen, and reports a new one.
    void ClampSelection();
    // Selects the row under (x, y) when it lies in the rows.
    void SelectAt(float x, float y);
    bool InRows(float x, float y) const;

    std::vector<std::string> items;
    int32_t maxRows = 10;
    int32_t selected = 0;
    int32_t lastNotified = -1;
    int32_t firstRow = 0;
    int32_t titleHeight = 0;
    int32_t titleWidth = 0;
    int32_t visibleRows = 0;
    int32_t rowHeight = 19;
    int32_t chosen = -1;
    int32_t rowsLeft = 0;
    int32_t rowsTop = 0;
    int32_t rowsRight = 0;
    int32_t rowsBottom = 0;
    float dragAccumulated = 0;
    float lastDragY = 0;
    bool pressed = false;
    bool dragScrolled = false;
};

}  // namespace kel
