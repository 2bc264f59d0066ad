// The developer tools' small retained widget toolkit: the abstract widget,
// its events, the container group, the settings tree and the panel that lays
// out, clips, scrolls, focuses and routes the pointer to a widget tree.
// Widgets and panels live on the main thread only; callbacks run there too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kel {

class Canvas2D;
class Font;
class Renderer;
class Widget;
class WidgetPanel;

namespace widget_event {
constexpr int32_t kRefresh = 1;  // the owner pushes the bound value in
constexpr int32_t kClick = 2;
constexpr int32_t kChanged = 3;
}  // namespace widget_event

namespace widget_kind {
constexpr uint32_t kLabel = 1;
constexpr uint32_t kButton = 2;
constexpr uint32_t kGroup = 3;
constexpr uint32_t kCheckbox = 5;
constexpr uint32_t kList = 7;
constexpr uint32_t kSlider = 10;
}  // namespace widget_kind

namespace widget_colour {
constexpr uint32_t kPen = 0xc0c0c0ffu;
constexpr uint32_t kHighlighted = 0xffffffffu;
constexpr uint32_t kFace = 0x808080ffu;
constexpr uint32_t kBackground = 0x303030ffu;
constexpr uint32_t kTrack = 0x000000ffu;
constexpr uint32_t kThumb = 0xffffffffu;
}  // namespace widget_colour

struct WidgetEvent {
    std::shared_ptr<Widget> sender;
    int32_t type = 0;
};

using WidgetCallback = std::function<void(const WidgetEvent&)>;

// Names ordered by bytes, a shorter name first when one begins the other.
struct WidgetSettingsNode {
    std::string text;
    std::map<std::string, WidgetSettingsNode> children;
};

// Red, green and blue times `factor`, truncated and capped at 255; alpha kept.
uint32_t ScaleColour(uint32_t rgba, float factor);

class Widget : public std::enable_shared_from_this<Widget> {
public:
    Widget(uint32_t kind, const char* name);
    Widget(int32_t offsetX, int32_t offsetY, uint32_t kind, const std::string& name);
    virtual ~Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    virtual void Detach() { callback = nullptr; }
    virtual void SetFocused(bool) {}
    // x, y: the parent's content origin.
    virtual void Draw(int32_t x, int32_t y) = 0;
    // False when the widget has nothing to show.
    virtual bool Measure(int32_t& width, int32_t& height) = 0;
    virtual bool OnMouseButton(bool pressed, float x, float y) = 0;
    // The pointer moved while this widget holds the focus.
    virtual bool OnMouseDrag(float, float) { return false; }
    virtual bool OnMouseMove(float x, float y) = 0;
    virtual bool OnWheel(float, float, float) { return false; }
    // Asks the owner for the bound value; the first time also snapshots it.
    virtual void Refresh();
    virtual void Snapshot() {}
    virtual void Revert() {}
    virtual void Commit() {}
    virtual void ResetLayout();
    virtual bool IsChecked() const { return false; }
    virtual void SetChecked(bool) {}
    virtual const char* GetName() const { return name.c_str(); }
    virtual int32_t GetSelectedIndex() const { return -1; }
    virtual const std::string& GetSelectedText() const;
    virtual bool LoadSettings(const WidgetSettingsNode&) { return true; }
    virtual void SaveSettings(WidgetSettingsNode&) {}
    virtual bool OnCharacter(unsigned) { return false; }
    virtual bool OnKeyDown(int32_t) { return false; }  // SDL key codes
    virtual bool OnKeyUp(int32_t) { return false; }
    virtual bool WantsKeyboard() const { return false; }
    virtual void SetHovered(bool on) { hovered = on; }
    virtual void SetPanel(const std::weak_ptr<WidgetPanel>& p) { panel = p; }

    // Sends an event of `type` with this widget as the sender.
    void Fire(int32_t type);
    void RequestFocus();
    void SetPen(uint32_t colour, bool brighten);
    void SetPenDefault(bool highlighted);
    // The rectangle from the last Draw holds (x, y), edges inclusive.
    bool Contains(float x, float y) const;
    // max(15, the panel font's ascent + descent); 15 without a font.
    int32_t LineHeight() const;

    int32_t offsetX = 0;
    int32_t offsetY = 0;
    uint32_t kind = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string name;
    std::weak_ptr<WidgetPanel> panel;
    std::weak_ptr<Widget> parent;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    WidgetCallback callback;
    bool hovered = false;
    bool refreshed = false;
    uint8_t textStyle = 0;

protected:
    // Sets the rectangle to (x + offsetX, y + offsetY) with the measured size.
    void PlaceAt(int32_t x, int32_t y);
    // Measures, places at (x, y) and answers the panel to draw on; empty
    // when the widget has left its panel.
    std::shared_ptr<WidgetPanel> MeasureAndPlace(int32_t x, int32_t y);
};

class WidgetGroup : public Widget {
public:
    explicit WidgetGroup(const char* name = "") : Widget(widget_kind::kGroup, name) {}
    ~WidgetGroup() override;

    void AddChild(const std::shared_ptr<Widget>& child);
    void SetDirection(int32_t d) { direction = d; }
    // A checkbox bound to *target (Refresh reads it, Changed writes it).
    std::shared_ptr<Widget> AddCheckbox(const char* checkboxName, bool* target);
    // A slider from min to max in steps; `bound` answers Refresh (push the
    // program's value with SetValueAndNotify) and Changed (read the value).
    std::shared_ptr<Widget> AddSlider(const char* sliderName, WidgetCallback bound, float min, float max,
                                      float step);

    void Detach() override;
    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& w, int32_t& h) override;
    bool OnMouseButton(bool pressed, float x, float y) override;
    bool OnMouseMove(float x, float y) override;
    void Refresh() override;
    void Snapshot() override;
    void Revert() override;
    void Commit() override;
    void ResetLayout() override;
    bool LoadSettings(const WidgetSettingsNode& node) override;
    void SaveSettings(WidgetSettingsNode& node) override;
    void SetHovered(bool on) override;
    void SetPanel(const std::weak_ptr<WidgetPanel>& p) override;

    std::vector<std::shared_ptr<Widget>> children;
    std::shared_ptr<Widget> hoveredChild;
    std::shared_ptr<Widget> titleWidget;
    int32_t titleWidth = 0;
    int32_t titleHeight = 0;
    int32_t direction = 0;  // 1 side by side, else stacked
    bool framed = true;
    bool expanded = true;

private:
    bool HoverOver(const std::shared_ptr<Widget>& child, float x, float y);
};

class WidgetPanel : public std::enable_shared_from_this<WidgetPanel> {
public:
    // A panel with an empty root group; without a font it draws nothing.
    static std::shared_ptr<WidgetPanel> Create(Renderer* renderer, Canvas2D* canvas);

    void AddWidget(const std::shared_ptr<Widget>& widget);
    // The per-frame draw at (x, y); width and height are the room offered.
    void Draw(int32_t x, int32_t y, int32_t width, int32_t height);
    // Canvas coordinates.
    bool OnMouseDown(float x, float y);
    bool OnMouseUp(float x, float y);
    bool OnMouseMove(float x, float y);
    // The owner hands characters and keys to the focus only while this holds.
    bool HasKeyboardFocus() const;
    void SetFocus(const std::shared_ptr<Widget>& widget);
    void ClearFocus();

    // Drawing in content coordinates, with the pen colour.
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h);
    void DrawBevel(int32_t x, int32_t y, int32_t w, int32_t h, bool sunken);
    int32_t DrawText(int32_t x, int32_t y, const std::string& text, uint8_t style);
    // Laid out in a box; a text too long for it ends in "...".
    void DrawTextBox(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& text);
    void DrawScrollBar(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool vertical, int32_t total,
                       int32_t visible, int32_t offset);
    // The text's width with markup and the font's line height; false without a font.
    bool TextWidth(const std::string& text, int32_t& w, int32_t& h) const;
    // Clip rectangle in canvas coordinates; Restore puts back the one saved.
    void PushClip(int32_t x, int32_t y, int32_t w, int32_t h);
    void PopClip();
    int32_t VisibleWidth() const;
    int32_t VisibleHeight() const;

    std::shared_ptr<WidgetGroup> root;
    std::weak_ptr<Widget> focus;
    Renderer* renderer = nullptr;
    Canvas2D* canvas = nullptr;
    Font* font = nullptr;
    int32_t textOffsetY = 0;
    uint64_t lastFrame = 0;
    // The frame counter; empty counts the panel's own draws, so a panel is
    // taken as shown without a break.
    std::function<uint64_t()> frameNumber;
    int32_t viewX0 = 0;
    int32_t viewY0 = 0;
    int32_t viewX1 = 0;
    int32_t viewY1 = 0;
    bool dragScrolling = false;
    float dragX = 0;
    float dragY = 0;
    int32_t scrollY = 0;
    int32_t scrollX = 0;
    int32_t fixedWidth = -1;
    int32_t fixedHeight = -1;
    uint32_t penColour = 0xffffffffu;
    uint32_t shadowColour = 0x20202080u;
    bool showScrollBars = true;
    bool needsSnapshot = true;

private:
    WidgetPanel() = default;
    void ClampScroll();
    std::vector<std::vector<int32_t>> clips_;
    uint64_t ownFrames_ = 0;
};

}  // namespace kel
