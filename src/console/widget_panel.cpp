// The widget toolkit's base widget, group and panel. Content coordinates are
// canvas coordinates plus the panel's scroll; every rectangle a Draw stores is
// in content coordinates, before the scroll.
#include "console/widget_panel.h"

#include <algorithm>

#include "console/option_widgets.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "ui/text/font.h"
#include "ui/text/text_layout.h"
#include "ui/text/text_markup.h"

namespace kel {

// Lays out, draws and scrolls a tree of widgets under one root group and routes the pointer to it.
// A panel draw first pulls bound values after a gap in frames, then measures the tree and draws it
// inside a clip; drawing stores the rectangles that later hit tests read. Pointer positions get
// the scroll added on the way in, and the panel's fill, bevel and text helpers subtract it on the
// way out. Widgets hold their panel weakly and share its pen colour, so each sets the pen before
// it paints. A press descends through the groups, while releases and drags go to the focused
// widget.
uint32_t ScaleColour(uint32_t rgba, float factor) {
    uint32_t out = rgba & 0xffu;
    for (int shift : {24, 16, 8}) {
        const float c = float((rgba >> shift) & 0xffu) * factor;
        // Clamping comes before the conversion because a float outside the integer's range has no
        // defined result. At factor 1.2 a channel of 128 gives 153.6 and is stored as 153; at 1.4
        // a channel of 192 gives 268.8 and stops at 255.
        out |= uint32_t(std::min(255.0f, std::max(0.0f, c))) << shift;
    }
    return out;
}

Widget::Widget(uint32_t k, const char* n) : kind(k), name(n ? n : "") {}

Widget::Widget(int32_t x, int32_t y, uint32_t k, const std::string& n)
    : offsetX(x), offsetY(y), kind(k), name(n) {}

void Widget::Refresh() {
    Fire(widget_event::kRefresh);
    // The event goes first so that the owner's value is in place before the first snapshot is
    // taken.
    if (!refreshed) {
        Snapshot();
        refreshed = true;
    }
}

// SetFocus reads a left and right of zero as "not laid out" and then leaves the scroll alone.
void Widget::ResetLayout() {
    width = height = 0;
    left = top = right = bottom = 0;
}

const std::string& Widget::GetSelectedText() const {
    // Static, because the caller gets a reference that must outlive the call.
    static const std::string empty;
    return empty;
}

void Widget::Fire(int32_t type) {
    if (!callback) return;
    // A copy: the callback may replace itself or close the panel.
    WidgetCallback call = callback;
    // The event holds a strong reference, so the widget survives the call even if the callback
    // drops its last other owner. This needs a widget already held by a shared_ptr, so a
    // constructor must not fire events.
    call(WidgetEvent{shared_from_this(), type});
}

void Widget::RequestFocus() {
    if (auto p = panel.lock()) p->SetFocus(shared_from_this());
}

void Widget::SetPen(uint32_t colour, bool brighten) {
    if (auto p = panel.lock()) p->penColour = brighten ? ScaleColour(colour, 1.4f) : colour;
}

void Widget::SetPenDefault(bool highlighted) {
    if (auto p = panel.lock()) p->penColour = highlighted ? widget_colour::kHighlighted : widget_colour::kPen;
}

bool Widget::Contains(float x, float y) const {
    return x >= float(left) && x <= float(right) && y >= float(top) && y <= float(bottom);
}

int32_t Widget::LineHeight() const {
    auto p = panel.lock();
    if (!p || !p->font) return 15;
    return std::max(15, FontAscent(p->font->metrics) + FontMaxDescent(p->font->metrics));
}

void Widget::PlaceAt(int32_t x, int32_t y) {
    left = x + offsetX;
    top = y + offsetY;
    right = left + width;
    bottom = top + height;
}

std::shared_ptr<WidgetPanel> Widget::MeasureAndPlace(int32_t x, int32_t y) {
    int32_t w = 0, h = 0;
    // Called for the width and height it leaves in the widget, which PlaceAt reads; the local
    // results are dropped.
    Measure(w, h);
    PlaceAt(x, y);
    return panel.lock();
}

// A page lets go in a fixed order: the title, tested for the pointer before
// the list, then the entry under the pointer, then the list from its first
// entry on, so an entry dies where its last holder lets go.
WidgetGroup::~WidgetGroup() {
    titleWidget.reset();
    hoveredChild.reset();
    for (auto& child : children) child.reset();
}

// The child takes the panel the group has at this moment. SetPanel passes a later panel to the
// title widget only, so a group should be in its panel before it is filled.
void WidgetGroup::AddChild(const std::shared_ptr<Widget>& child) {
    child->SetPanel(panel);
    child->parent = weak_from_this();
    children.push_back(child);
}

std::shared_ptr<Widget> WidgetGroup::AddCheckbox(const char* checkboxName, bool* target) {
    auto box = std::make_shared<WidgetCheckbox>(checkboxName);
    // Seeded before the callback exists, so setting the first value sends no event.
    box->ticked = box->remembered = *target;
    AddChild(box);
    // The box is reached through the event's sender; capturing the shared pointer would make the
    // box own itself through its callback. The target is held as a bare pointer and must outlive
    // the box.
    box->callback = [target](const WidgetEvent& e) {
        if (e.type == widget_event::kRefresh) e.sender->SetChecked(*target);
        if (e.type == widget_event::kChanged) *target = e.sender->IsChecked();
    };
    return box;
}

std::shared_ptr<Widget> WidgetGroup::AddSlider(const char* sliderName, WidgetCallback bound, float min,
                                               float max, float step) {
    auto slider = std::make_shared<WidgetSlider>(sliderName, min, max, step);
    // The label is measured once, here. Without a panel or a font the slider keeps the label size
    // it was built with.
    if (auto p = panel.lock()) {
        int32_t w = 0, h = 0;
        if (p->TextWidth(slider->label, w, h)) {
            slider->labelWidth = w;
            slider->labelHeight = h + 5;
        }
    }
    AddChild(slider);
    slider->callback = std::move(bound);
    return slider;
}

void WidgetGroup::Detach() {
    // Someone else may still hold a child after the list is cleared. Detaching first empties its
    // callback, so it no longer calls an owner that may be gone.
    for (auto& child : children) child->Detach();
    children.clear();
    hoveredChild.reset();
    callback = nullptr;
}

bool WidgetGroup::Measure(int32_t& outW, int32_t& outH) {
    int32_t w = 0, h = 0;
    if (expanded) {
        for (auto& child : children) {
            int32_t cw = 0, ch = 0;
            // One child that fails to measure fails the whole group, and Draw then shows none of
            // it.
            if (!child->Measure(cw, ch)) return false;
            if (direction == 1) {
                w += cw + 2;
                h = std::max(h, ch);
            } else {
                h += ch + 2;
                w = std::max(w, cw);
            }
        }
    }
    int32_t tw = 0, th = 0;
    // The title widget sits to the left of the name and the children, so its width is added while
    // its height only sets a minimum.
    if (titleWidget && titleWidget->Measure(tw, th)) {
        w += tw;
        h = std::max(h, th);
    }
    titleWidth = titleHeight = 0;
    auto p = panel.lock();
    if (!name.empty() && p) p->TextWidth(name, titleWidth, titleHeight);
    if (framed && expanded) {
        w += 8;
        h += 8;
    }
    width = w;
    height = h;
    // Two stacked children of 100 by 19 and 80 by 19 sum to 100 by 42, and the frame makes that
    // 108 by 50. A name 60 wide and 16 high asks for a width of 84, which changes nothing, and
    // adds 8 + 4 to the height, giving 108 by 62.
    if (titleWidth > 0) {
        width = w = std::max(w, titleWidth + 24);
        if (expanded) height = h = h + titleHeight / 2 + 4;
    }
    if (w < 1 || h < 1) return false;
    outW = width;
    outH = height;
    return true;
}

void WidgetGroup::Draw(int32_t x, int32_t y) {
    int32_t w = 0, h = 0;
    // Also sets width, height and the title size that the rest of this method uses, so it must run
    // before anything is placed or painted.
    if (!Measure(w, h)) return;
    PlaceAt(x, y);
    auto p = panel.lock();
    if (!p) return;
    int32_t X = x, Y = y;
    if (framed) {
        if (expanded) {
            // The frame's top line runs through the middle of the name: for a name 16 high the
            // frame starts 8 below Y.
            const int32_t half = titleHeight > 0 ? titleHeight / 2 : 0;
            p->penColour = widget_colour::kBackground;
            p->FillRect(X, Y + half, width - 2, height - half - 2);
            p->penColour = widget_colour::kFace;
            p->DrawBevel(X, Y + half, width - 2, height - half - 2, false);
        }
        if (titleWidget) {
            titleWidget->Draw(X, Y);
            int32_t tw = 0, th = 0;
            // The shift stays in force for the children as well, which matches the width added in
            // Measure.
            if (titleWidget->Measure(tw, th)) X += tw;
        }
        if (titleWidth > 0) {
            p->penColour = widget_colour::kBackground;
            // Paints over the frame's top line behind the name, so the line breaks around the
            // text.
            p->FillRect(X + 6, Y, titleWidth + 4, titleHeight);
            p->penColour = widget_colour::kPen;
            p->DrawText(X + 6, Y, name, textStyle);
            Y += titleHeight;
        } else {
            Y += 4;
        }
        X += 4;
    }
    if (!expanded) return;
    for (auto& child : children) {
        child->Draw(X, Y);
        // The step is the child's measured size plus 2, the same sum Measure makes; change one and
        // the children no longer fit the frame.
        int32_t cw = 0, ch = 0;
        if (!child->Measure(cw, ch)) continue;
        if (direction == 1)
            X += cw + 2;
        else
            Y += ch + 2;
    }
}

bool WidgetGroup::HoverOver(const std::shared_ptr<Widget>& child, float x, float y) {
    if (hoveredChild != child) {
        if (hoveredChild) hoveredChild->SetHovered(false);
        hoveredChild = child;
    }
    // Repeated on every move, even for the same child: SetHovered(false) on a group clears its
    // children's flags but leaves hoveredChild set.
    child->SetHovered(true);
    return child->OnMouseMove(x, y);
}

bool WidgetGroup::OnMouseMove(float x, float y) {
    if (!Contains(x, y)) return false;
    if (titleWidget && titleWidget->Contains(x, y)) return HoverOver(titleWidget, x, y);
    if (expanded) {
        for (auto& child : children)
            if (child->Contains(x, y)) return HoverOver(child, x, y);
    }
    // The pointer is inside the group but between its children, so the last one must lose its
    // highlight.
    if (hoveredChild) {
        hoveredChild->SetHovered(false);
        hoveredChild.reset();
    }
    return false;
}

bool WidgetGroup::OnMouseButton(bool pressed, float x, float y) {
    if (Contains(x, y)) {
        // A copy of the list, since a handler or callback may add or remove children during the
        // loop; it also keeps each child alive until the end.
        std::vector<std::shared_ptr<Widget>> order;
        if (titleWidget) order.push_back(titleWidget);
        if (expanded) order.insert(order.end(), children.begin(), children.end());
        for (auto& child : order) {
            if (!child->Contains(x, y) || !child->OnMouseButton(pressed, x, y)) continue;
            if (pressed) return true;
            // The sender is this group, not the child. The child's callback hears the click first,
            // then the group's own, each through a copy for the same reason as in Fire.
            const WidgetEvent click{shared_from_this(), widget_event::kClick};
            if (WidgetCallback c = child->callback) c(click);
            if (WidgetCallback c = callback) c(click);
            return true;
        }
        // A release that no child took, but inside the group, counts as a click on the group
        // itself.
        if (expanded && !pressed) {
            if (WidgetCallback c = callback) c(WidgetEvent{shared_from_this(), widget_event::kClick});
        }
    }
    if (auto p = panel.lock()) p->ClearFocus();
    return false;
}

void WidgetGroup::Refresh() {
    for (auto& child : children) child->Refresh();
    // Comes after the children because the group's first refresh snapshots all of them again, and
    // they should hold fresh values by then.
    Widget::Refresh();
}

void WidgetGroup::Snapshot() {
    for (auto& child : children) child->Snapshot();
}

void WidgetGroup::Revert() {
    for (auto& child : children) child->Revert();
}

void WidgetGroup::Commit() {
    for (auto& child : children) child->Commit();
}

void WidgetGroup::ResetLayout() {
    for (auto& child : children) child->ResetLayout();
    Widget::ResetLayout();
}

bool WidgetGroup::LoadSettings(const WidgetSettingsNode& node) {
    bool any = false;
    // Keys without a matching widget are skipped, and children that share a name all load the same
    // node.
    for (const auto& [key, child] : node.children)
        for (auto& widget : children)
            if (widget->name == key && widget->LoadSettings(child)) any = true;
    return any;
}

void WidgetGroup::SaveSettings(WidgetSettingsNode& node) {
    // Indexing creates the node even for a widget that writes nothing. Children with the same name
    // share one node, so a later one can overwrite an earlier one.
    for (auto& child : children) child->SaveSettings(node.children[child->name]);
}

void WidgetGroup::SetHovered(bool on) {
    hovered = on;
    if (!on && expanded)
        for (auto& child : children) child->SetHovered(false);
}

void WidgetGroup::SetPanel(const std::weak_ptr<WidgetPanel>& p) {
    panel = p;
    if (titleWidget) titleWidget->SetPanel(p);
}

std::shared_ptr<WidgetPanel> WidgetPanel::Create(Renderer* renderer, Canvas2D* canvas) {
    // The constructor is private and out of make_shared's reach. The shared_ptr must exist before
    // the root can be given its weak pointer to the panel.
    std::shared_ptr<WidgetPanel> panel(new WidgetPanel());
    panel->renderer = renderer;
    panel->canvas = canvas;
    panel->root = std::make_shared<WidgetGroup>();
    panel->root->SetPanel(panel);
    return panel;
}

void WidgetPanel::AddWidget(const std::shared_ptr<Widget>& widget) {
    // Set again because root is a public member: a group assigned to it after Create would
    // otherwise give the new child an empty panel.
    root->SetPanel(weak_from_this());
    root->AddChild(widget);
}

int32_t WidgetPanel::VisibleWidth() const {
    return fixedWidth != -1 ? fixedWidth : viewX1 - viewX0;
}

int32_t WidgetPanel::VisibleHeight() const {
    return fixedHeight != -1 ? fixedHeight : viewY1 - viewY0;
}

void WidgetPanel::PushClip(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!renderer) return;
    const Renderer::ClipRect& c = renderer->clipRect;
    // c refers to the live rectangle, so its values are copied before SetClipRect changes them.
    clips_.push_back({c.left, c.top, c.right, c.bottom, c.width, c.height});
    renderer->SetClipRect(x, y, w, h, true);
}

void WidgetPanel::PopClip() {
    if (!renderer || clips_.empty()) return;
    const std::vector<int32_t>& c = clips_.back();
    renderer->clipRect.left = c[0];
    renderer->clipRect.top = c[1];
    renderer->clipRect.right = c[2];
    renderer->clipRect.bottom = c[3];
    renderer->clipRect.width = c[4];
    renderer->clipRect.height = c[5];
    // Must come last, since c refers to the entry being removed.
    clips_.pop_back();
}

void WidgetPanel::Draw(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!font) return;
    // With a last frame of 10, frame 11 does not refresh and frame 12 does. The panel's own count
    // starts at 1, and 0 + 1 < 1 is false, so the first draw without a counter does not refresh
    // either.
    const uint64_t frame = frameNumber ? frameNumber() : ++ownFrames_;
    // Hidden for a frame or more: pull every bound value again.
    if (lastFrame + 1 < frame) root->Refresh();
    if (needsSnapshot) {
        root->Snapshot();
        needsSnapshot = false;
    }
    viewX0 = x;
    viewY0 = y;
    lastFrame = frame;
    // The room offered serves as the view while the tree is measured, and stays so if measuring
    // fails.
    viewX1 = x + width;
    viewY1 = y + height;
    int32_t cw = 0, ch = 0;
    if (!root->Measure(cw, ch)) return;
    // From here the view has the content's size. Without a fixed size the visible size equals the
    // content and no scroll bar appears.
    viewX1 = x + cw;
    viewY1 = y + ch;
    const int32_t vw = VisibleWidth();
    const int32_t vh = VisibleHeight();
    PushClip(x, y, vw, vh);
    root->Draw(x, y);
    // At most one bar is drawn; the vertical one wins when both directions overflow.
    if (showScrollBars && ch > vh)
        DrawScrollBar(viewX1 - 1, y, x + vw - 1, y + vh, true, ch, vh, scrollY);
    else if (showScrollBars && cw > vw)
        DrawScrollBar(x, viewY1 - 1, x + vw, y + vh - 1, false, cw, vw, scrollX);
    PopClip();
}

void WidgetPanel::DrawScrollBar(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool vertical, int32_t total,
                                int32_t visible, int32_t offset) {
    // Also keeps the divisor total - visible above zero.
    if (visible >= total || !canvas) return;
    const int32_t length = vertical ? y1 - y0 : x1 - x0;
    // With 200 of 500 visible on a track of 200, the thumb is 80 long and has 120 to travel. An
    // offset of 150 out of 300 puts it at 60, and the full 300 puts it at 120, flush with the end.
    const int32_t thumb = visible * length / total;
    const int32_t at = (length - thumb) * offset / (total - visible);
    if (vertical) {
        canvas->FillRect(x0, y0, x1 - x0, length, widget_colour::kTrack);
        canvas->FillRect(x0, y0 + at, x1 - x0, thumb, widget_colour::kThumb);
    } else {
        canvas->FillRect(x0, y0, length, y1 - y0, widget_colour::kTrack);
        canvas->FillRect(x0 + at, y0, thumb, y1 - y0, widget_colour::kThumb);
    }
}

void WidgetPanel::FillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (canvas)
        canvas->FillRectAlpha(x - scrollX, y - scrollY, w, h, penColour,
                              (penColour & 0xffu) == 0xffu ? 1 : 0);
}

void WidgetPanel::DrawBevel(int32_t x, int32_t y, int32_t w, int32_t h, bool sunken) {
    if (!canvas) return;
    uint32_t light = ScaleColour(penColour, 1.2f);
    uint32_t dark = ScaleColour(penColour, 0.6f);
    if (sunken) std::swap(light, dark);
    x -= scrollX;
    y -= scrollY;
    canvas->FillRect(x, y, w, 1, light);
    canvas->FillRect(x, y, 1, h, light);
    // The dark lines lie at y + h and x + w, outside the given size, so the bevel covers w + 1 by
    // h + 1 pixels. The extra pixel here fills the lower right corner.
    canvas->FillRect(x, y + h, w + 1, 1, dark);
    canvas->FillRect(x + w, y, 1, h, dark);
}

int32_t WidgetPanel::DrawText(int32_t x, int32_t y, const std::string& text, uint8_t style) {
    if (!canvas || !font || text.empty()) return 0;
    TextDrawer drawer(*canvas);
    const int32_t shadow = static_cast<int32_t>(shadowColour);
    return DrawTextAligned(drawer, text.data(), static_cast<int32_t>(text.size()), x - scrollX,
                           y - scrollY - textOffsetY, *font, 512, kAlignLeft, penColour, &shadow, style);
}

void WidgetPanel::DrawTextBox(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& text) {
    if (!canvas || !font || text.empty()) return;
    TextDrawer drawer(*canvas);
    const int32_t shadow = static_cast<int32_t>(shadowColour);
    const int32_t lines = 1;
    int32_t tw = 0, th = 0;
    TextWidth(text, tw, th);
    // Qualified because the member of the same name hides the free function.
    kel::DrawTextBox(drawer, text.data(), static_cast<int32_t>(text.size()), x - scrollX,
                     y - scrollY - textOffsetY, *font, w, h, kAlignLeft, kAlignTop, th, &lines, penColour,
                     &shadow, 0);
}

bool WidgetPanel::TextWidth(const std::string& text, int32_t& w, int32_t& h) const {
    if (!font) return false;
    w = MeasureMarkupText(text.data(), static_cast<int32_t>(text.size()), font->metrics, -1, 0);
    // Depends on the font alone, so an empty string still gets a full line height.
    h = FontAscent(font->metrics) + FontMaxDescent(font->metrics);
    return true;
}

bool WidgetPanel::HasKeyboardFocus() const {
    auto f = focus.lock();
    return f && f->WantsKeyboard();
}

void WidgetPanel::ClampScroll() {
    int32_t cw = 0, ch = 0;
    root->Measure(cw, ch);
    // The upper limit is applied first and zero last. Content of 150 in a view of 200 gives a
    // limit of -50, which then becomes 0.
    scrollX = std::max(0, std::min(scrollX, cw - VisibleWidth()));
    scrollY = std::max(0, std::min(scrollY, ch - VisibleHeight()));
}

void WidgetPanel::SetFocus(const std::shared_ptr<Widget>& widget) {
    auto old = focus.lock();
    // An expired focus locks to null, so it counts as no focus at all.
    if (old == widget) return;
    if (old) old->SetFocused(false);
    focus = widget;
    if (!widget) return;
    widget->SetFocused(true);
    if (widget->left == 0 && widget->right == 0) return;
    if (widget->right - scrollX >= viewX1 - 3) scrollX = widget->right - viewX1 + 14;
    // When both edges of an axis fail their test, this later assignment stands, so the left edge
    // takes precedence, as the top does below. A widget at 0 would give -14 here, which
    // ClampScroll raises to 0.
    if (viewX0 + 3 >= widget->left - scrollX) scrollX = widget->left - 14;
    if (widget->bottom - scrollY >= viewY1 - 3) scrollY = widget->bottom - viewY1 + 14;
    if (viewY0 + 3 >= widget->top - scrollY) scrollY = widget->top - 14;
    ClampScroll();
}

void WidgetPanel::ClearFocus() {
    if (auto old = focus.lock()) old->SetFocused(false);
    focus.reset();
}

bool WidgetPanel::OnMouseDown(float x, float y) {
    dragScrolling = false;
    if (x < float(viewX0) || x > float(viewX0 + VisibleWidth()) || y < float(viewY0) ||
        y > float(viewY0 + VisibleHeight())) {
        ClearFocus();
        return false;
    }
    // If nothing takes the press, the root group has already cleared the focus, and the press
    // becomes the start of a drag that scrolls the panel.
    if (root->OnMouseButton(true, x + float(scrollX), y + float(scrollY))) return true;
    dragScrolling = true;
    dragX = x;
    dragY = y;
    return true;
}

bool WidgetPanel::OnMouseUp(float x, float y) {
    if (dragScrolling) {
        dragScrolling = false;
        return false;
    }
    // The release goes to the focused widget even when the pointer has left it, so a widget that
    // needs its release has to take the focus on the press.
    if (auto f = focus.lock())
        if (f->OnMouseButton(false, x + float(scrollX), y + float(scrollY))) return true;
    ClearFocus();
    return false;
}

bool WidgetPanel::OnMouseMove(float x, float y) {
    if (dragScrolling) {
        int32_t cw = 0, ch = 0;
        root->Measure(cw, ch);
        // The content follows the pointer: dragging from y 100 to 70 adds 30 to scrollY. The start
        // point then moves along, so each move adds only its own distance.
        scrollX = std::max(0, std::min(cw - VisibleWidth(), int32_t(dragX - x) + scrollX));
        scrollY = std::max(0, std::min(ch - VisibleHeight(), int32_t(dragY - y) + scrollY));
        dragX = x;
        dragY = y;
        return true;
    }
    if (auto f = focus.lock())
        if (f->OnMouseDrag(x + float(scrollX), y + float(scrollY))) return true;
    return dragScrolling;
}

}  // namespace kel
