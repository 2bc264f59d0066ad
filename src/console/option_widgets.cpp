// The label, button and checkbox of the widget toolkit.
#include "console/option_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/input_handler_set.h"

#include "ui/text/font.h"

namespace kel {

namespace {

// The text's top for a row of height h starting at `top`.
int32_t TextRow(const Widget& w, int32_t top, int32_t h) {
    auto p = w.panel.lock();
    const int32_t ascent = p && p->font ? FontAscent(p->font->metrics) : 0;
    return top + h / 2 - ascent + 2;
}

}  // namespace

bool WidgetLabel::Measure(int32_t& w, int32_t& h) {
    auto p = panel.lock();
    int32_t tw = 0, th = 0;
    if (p && p->TextWidth(name, tw, th)) {
        if (wrapWidth > 0 && tw > wrapWidth) tw = wrapWidth;
        th = LineHeight();
        width = growOnly ? std::max(width, tw) : tw;
        height = growOnly ? std::max(height, th) : th;
    }
    w = width;
    h = height;
    return width >= 1 || height >= 1;
}

void WidgetLabel::Draw(int32_t x, int32_t y) {
    auto p = MeasureAndPlace(x, y);
    if (!p) return;
    SetPenDefault(hovered);
    if (wrapWidth > 0)
        p->DrawTextBox(left, top, wrapWidth, height, name);
    else
        p->DrawText(left, top, name, textStyle);
}

void WidgetButton::SetFocused(bool on) {
    if (!on) pressed = false;
}

bool WidgetButton::Measure(int32_t& w, int32_t& h) {
    auto p = panel.lock();
    int32_t tw = 0, th = 0;
    if (p && p->TextWidth(name, tw, th)) {
        if (fixedWidth == -1) {
            textX = 2;
            width = tw + 8;
        } else {
            textX = (fixedWidth - tw) / 2;
            width = fixedWidth;
        }
        height = LineHeight() + 4;
    }
    w = width;
    h = height;
    return width >= 1 && height >= 1;
}

void WidgetButton::Draw(int32_t x, int32_t y) {
    auto p = MeasureAndPlace(x, y);
    if (!p) return;
    SetPen(widget_colour::kFace, hovered);
    p->FillRect(left, top, width, height);
    p->DrawBevel(left, top, width, height, pressed);
    SetPenDefault(hovered);
    const int32_t shift = pressed ? 1 : 0;
    p->DrawTextBox(left + textX + shift, TextRow(*this, top, height) + shift, width, height, name);
}

bool WidgetButton::OnMouseButton(bool down, float, float) {
    pressed = down;
    if (down) {
        RequestFocus();
    } else {
        Fire(widget_event::kClick);
        if (auto p = panel.lock()) p->ClearFocus();
    }
    return true;
}

bool WidgetButton::OnMouseDrag(float x, float y) {
    pressed = Contains(x, y);
    return true;
}

bool WidgetToggle::Measure(int32_t& w, int32_t& h) {
    auto p = panel.lock();
    int32_t tw = 0, th = 0;
    if (p && p->TextWidth(name, tw, th)) {
        height = LineHeight();
        width = tw + height;
    }
    w = width;
    h = height;
    return width >= 1 || height >= 1;
}

void WidgetToggle::Draw(int32_t x, int32_t y) {
    auto p = MeasureAndPlace(x, y);
    if (!p) return;
    SetPenDefault(hovered);
    p->DrawText(left + height, TextRow(*this, top, height), name, textStyle);
    DrawBox(left, top);
}

bool WidgetToggle::OnMouseButton(bool down, float, float) {
    if (down) {
        RequestFocus();
    } else {
        ticked = !ticked;
        Fire(widget_event::kClick);
        Fire(widget_event::kChanged);
    }
    return true;
}

void WidgetToggle::Revert() {
    if (remembered == ticked) return;
    ticked = remembered;
    Fire(widget_event::kClick);
    Fire(widget_event::kChanged);
}

bool WidgetToggle::LoadSettings(const WidgetSettingsNode& node) {
    const bool was = ticked;
    ticked = node.text == "1";
    if (ticked != was) Fire(widget_event::kChanged);
    return true;
}

void WidgetCheckbox::DrawBox(int32_t x, int32_t y) {
    auto p = panel.lock();
    if (!p) return;
    const int32_t h = height;
    SetPen(widget_colour::kFace, hovered);
    p->FillRect(x + 1, y + 2, h - 5, h - 5);
    p->DrawBevel(x, y + 1, h - 4, h - 4, false);
    p->FillRect(x + 3, y + 4, h - 7, h - 7);
    if (ticked) {
        p->penColour = widget_colour::kHighlighted;
        p->FillRect(x + h / 4 - 1, y + h / 4, h / 2, h / 2);
    }
}

std::string WidgetValueText(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(v));
    std::string out(text);
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0') out.pop_back();
        if (!out.empty() && out.back() == '.') out.pop_back();
    }
    return out;
}

WidgetSlider::WidgetSlider(const char* text, float low, float high, float stepSize)
    : Widget(widget_kind::kSlider, text), label(text ? text : "") {
    min = low;
    max = std::max(low, high);
    step = std::min(max - min, stepSize);
    minText = WidgetValueText(min);
    maxText = WidgetValueText(max);
    valueText = WidgetValueText(value);
}

bool WidgetSlider::Measure(int32_t& w, int32_t& h) {
    auto p = panel.lock();
    int32_t lw = 0, lh = 0;
    if (p && p->TextWidth(label, lw, lh)) {
        labelWidth = lw;
        labelHeight = lh;
        lineHeight = std::max(15, lh);
        handleWidth = static_cast<int32_t>(handleWidthRatio * float(lineHeight));
        trackHeight = static_cast<int32_t>(float(lineHeight) * trackHeightRatio);
        width = std::max(trackWidth + 2 * handleWidth, labelWidth);
        height = trackHeight + 2 * labelGap + 2 * labelHeight;
        valuePerPixel = (max - min) / float(width);
    }
    w = width;
    h = height;
    return width >= 1 && height >= 1;
}

void WidgetSlider::Draw(int32_t x, int32_t y) {
    auto p = MeasureAndPlace(x, y);
    if (!p) return;
    track[0] = left;
    track[1] = top + labelHeight + labelGap;
    track[2] = track[0] + trackWidth + handleWidth;
    track[3] = track[1] + trackHeight;
    const int32_t d = trackHeight / 2 - lineHeight / 2;
    handle[1] = track[1] + d;
    handle[3] = handle[1] + lineHeight;
    const int32_t textRow = track[3] - d;
    handleOffset = static_cast<int32_t>(float(trackWidth - handleWidth) * ((requested - min) / (max - min)));
    handle[0] = left + handleOffset;
    handle[2] = handle[0] + handleWidth;
    const bool bright = hovered && (handleHot || dragging);

    SetPenDefault(false);
    p->DrawText(left, top, label, textStyle);
    p->penColour = widget_colour::kFace;
    p->FillRect(track[0], track[1], trackWidth, trackHeight);
    SetPen(widget_colour::kBackground, bright);
    p->FillRect(handle[0] + 1, handle[1] + 1, handleWidth + 1, lineHeight + 1);
    SetPen(0x3030c0ffu, bright);
    p->FillRect(handle[0], handle[1], handleWidth, lineHeight);
    SetPen(0x8080ffffu, bright);
    p->DrawBevel(handle[0], handle[1], handleWidth, lineHeight, false);
    SetPenDefault(false);
    int32_t tw = 0, th = 0;
    if (p->TextWidth(minText, tw, th) && handleOffset >= offsetX + tw)
        p->DrawText(left, textRow, minText, textStyle);
    if (p->TextWidth(maxText, tw, th) && trackWidth - tw - handleWidth >= handleOffset)
        p->DrawText(left + trackWidth - tw, textRow, maxText, textStyle);
    if (p->TextWidth(valueText, tw, th)) {
        const int32_t at = left + handleOffset;
        p->DrawText(handleOffset < trackWidth / 2 ? at : at - tw, textRow, valueText, textStyle);
    }
}

bool WidgetSlider::OnMouseMove(float x, float y) {
    handleHot = x >= float(handle[0] - handleWidth) && x <= float(handle[2] + handleWidth) &&
                y >= float(handle[1]) && y <= float(handle[3] + labelHeight / 2);
    lastPointerX = x;
    return false;
}

bool WidgetSlider::OnMouseButton(bool down, float x, float y) {
    if (down) {
        if (hovered && handleHot) {
            dragging = true;
            lastPointerX = x;
            RequestFocus();
            return true;
        }
        if (x >= float(track[0]) && x <= float(track[2]) && y >= float(track[1]) && y <= float(track[3])) {
            RequestFocus();
            SetValueAndNotify((x - float(track[0])) / float(track[2] - track[0]) * (max - min) + min);
            dragging = true;
            lastPointerX = x;
            return true;
        }
    }
    if (dragging) {
        if (auto p = panel.lock()) p->ClearFocus();
        dragging = false;
        return true;
    }
    return false;
}

bool WidgetSlider::OnMouseDrag(float x, float) {
    if (!dragging) {
        lastPointerX = x;
        return false;
    }
    const bool ctrl = LookupKeyFlag(0x400000E0) || LookupKeyFlag(0x400000E4);
    const bool shift = LookupKeyFlag(0x400000E1) || LookupKeyFlag(0x400000E5);
    const bool alt = LookupKeyFlag(0x400000E2) || LookupKeyFlag(0x400000E6);
    float v;
    if (!ctrl) {
        v = (x - float(track[0])) / float(trackWidth) * (max - min) + min;
    } else {
        const float dx = x - lastPointerX;
        if (valuePerPixel > step) {
            v = dx * step;
            if (shift) v /= fineFactor;
        } else {
            v = valuePerPixel * dx;
            if (shift && step / fineFactor < valuePerPixel) v = dx * step / fineFactor;
        }
        if (alt && step * coarseFactor < valuePerPixel) v *= coarseFactor;
        v += requested;
    }
    SetValueAndNotify(std::clamp(v, min, max));
    lastPointerX = x;
    return true;
}

void WidgetSlider::SetValue(float v) {
    requested = v;
    // Decimal places of the step: until its fraction is a tenth of it.
    int32_t places = 0;
    double fraction = double(step) - std::round(double(step));
    const double magnitude = std::fabs(double(step));
    while (std::fabs(fraction) > magnitude / 10 && places < 9) {
        fraction *= 10;
        fraction -= std::round(fraction);
        ++places;
    }
    double scale = 1;
    double sv = v, ss = step;
    for (int32_t i = 0; i < places; ++i) {
        if (std::fabs(sv * 10) > 2147483648.0 || std::fabs(ss * 10) > 2147483648.0) break;
        sv *= 10;
        ss *= 10;
        scale *= 10;
    }
    const int64_t V = std::llround(sv);
    const int64_t S = std::max<int64_t>(1, std::llround(ss));
    const int64_t k = (V + S / 2) - (V + S / 2) % S;
    value = std::clamp(float(double(k) / scale), min, max);
    valueText = WidgetValueText(value);
}

void WidgetSlider::SetValueAndNotify(float v) {
    const float before = value;
    v = std::clamp(v, min, max);
    SetValue(v);
    if (before != v) Fire(widget_event::kChanged);
}

void WidgetSlider::Revert() {
    if (remembered == value) return;
    SetValueAndNotify(remembered);
    Fire(widget_event::kChanged);
}

bool WidgetSlider::LoadSettings(const WidgetSettingsNode& node) {
    SetValueAndNotify(std::strtof(node.text.c_str(), nullptr));
    return true;
}

}  // namespace kel
