// The list widget: measuring against the panel's view, drawing its rows with
// the selection and a scroll bar, and following the pointer and the keys.
#include "console/widget_list.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "ui/text/font.h"

namespace kel {

const std::string& WidgetList::GetSelectedText() const {
    if (selected < 0 || selected >= static_cast<int32_t>(items.size())) return Widget::GetSelectedText();
    return items[size_t(selected)];
}

bool WidgetList::Measure(int32_t& w, int32_t& h) {
    auto p = panel.lock();
    if (!p) return false;
    titleWidth = titleHeight = 0;
    if (!name.empty() && !p->TextWidth(name, titleWidth, titleHeight)) return false;
    const int32_t lineHeight = p->font ? FontAscent(p->font->metrics) + FontMaxDescent(p->font->metrics) : 0;
    rowHeight = std::max(15, lineHeight) + 4;
    const int32_t viewHeight = p->fixedHeight != -1 ? p->fixedHeight : p->viewY1 - p->viewY0;
    int32_t widest = 0;
    for (const std::string& item : items) {
        int32_t iw = 0, ih = 0;
        if (!p->TextWidth(item, iw, ih)) return false;
        widest = std::max(widest, iw + 4);
    }
    width = widest + 8;
    const int32_t rows = std::min(maxRows, static_cast<int32_t>(items.size()));
    const int32_t rowsHeight = std::min(viewHeight - rowHeight - titleHeight - 12, rows * rowHeight);
    height = rowsHeight + 4;
    visibleRows = rowsHeight / rowHeight;
    if (titleWidth > 0) {
        width = std::max(width, titleWidth + 24);
        height = rowsHeight + 4 + titleHeight;
    }
    w = width;
    h = height;
    return true;
}

void WidgetList::Draw(int32_t x, int32_t y) {
    int32_t W = 0, H = 0;
    if (!Measure(W, H)) return;
    PlaceAt(x, y);
    auto p = panel.lock();
    const int32_t X = x, Y = y;
    const int32_t half = titleHeight >= 1 ? titleHeight / 2 : 0;
    p->penColour = widget_colour::kFace;
    p->DrawBevel(X, Y + half, W - 3, H - 3 - half, false);
    int32_t inset = 6;
    if (titleWidth < 1) {
        rowsLeft = X + 4;
        rowsTop = Y + 4;
        rowsRight = X + W - 6;
        rowsBottom = Y + H - 4;
    } else {
        p->penColour = widget_colour::kBackground;
        p->FillRect(X + 6, Y, titleWidth + 4, titleHeight);
        p->penColour = widget_colour::kPen;
        p->DrawText(X + 8, Y, name, textStyle);
        rowsLeft = X + 4;
        rowsTop = Y + titleHeight;
        rowsRight = X + W - 6;
        rowsBottom = rowsTop + H - (titleHeight + 4);
        inset = titleHeight + 4;
    }
    const int32_t ascent = p->font ? FontAscent(p->font->metrics) : 0;
    const int32_t count = static_cast<int32_t>(items.size());
    const bool scrolling = visibleRows < count;
    p->PushClip(X + 4 - p->scrollX, rowsTop - p->scrollY, W - 10, H - inset);
    int32_t rowY = rowsTop;
    for (int32_t i = std::max(0, firstRow); i < count; ++i) {
        if (i == selected) {
            p->penColour = 0x8080ffffu;
            p->FillRect(X + 4, rowY, W - 10 - (scrolling ? 5 : 0), rowHeight);
            p->penColour = 0x000000ffu;
        } else {
            p->penColour = widget_colour::kPen;
        }
        if (!items[size_t(i)].empty()) p->DrawText(X + 5, rowY + rowHeight / 2 - ascent + 2, items[size_t(i)], 0);
        rowY += rowHeight;
        if (rowY > rowsBottom) break;
    }
    p->PopClip();
    if (scrolling)
        p->DrawScrollBar(rowsRight - 4 - p->scrollX, rowsTop - p->scrollY, rowsRight + 2 - p->scrollX,
                         rowsBottom - p->scrollY, true, count, visibleRows, firstRow);
}

void WidgetList::ClampSelection() {
    const int32_t count = static_cast<int32_t>(items.size());
    selected = std::max(0, std::min(selected, count - 1));
    if (selected >= firstRow + visibleRows) firstRow = selected - visibleRows + 1;
    const int32_t maxFirst = count - visibleRows;
    if (selected < firstRow) {
        firstRow = selected;
        if (maxFirst < selected) firstRow = maxFirst;
    } else if (maxFirst < firstRow) {
        firstRow = maxFirst;
    }
    if (firstRow < 0) firstRow = 0;
    if (selected != lastNotified) {
        lastNotified = selected;
        Fire(widget_event::kChanged);
    }
}

bool WidgetList::InRows(float x, float y) const {
    return x >= float(rowsLeft) && x <= float(rowsRight) && y >= float(rowsTop) && y <= float(rowsBottom);
}

void WidgetList::SelectAt(float x, float y) {
    if (!InRows(x, y) || rowHeight <= 0) return;
    selected = static_cast<int32_t>((y - float(rowsTop)) / float(rowHeight)) + firstRow;
    ClampSelection();
}

bool WidgetList::OnMouseMove(float x, float y) {
    if (!InRows(x, y)) return false;
    RequestFocus();
    SelectAt(x, y);
    return true;
}

bool WidgetList::OnMouseButton(bool down, float x, float y) {
    pressed = down;
    if (!InRows(x, y)) return false;
    if (down) {
        dragScrolled = false;
        lastDragY = y;
        dragAccumulated = 0;
        return true;
    }
    if (dragScrolled) return true;
    SelectAt(x, y);
    chosen = selected;
    Fire(widget_event::kClick);
    return true;
}

bool WidgetList::OnMouseDrag(float x, float y) {
    if (!pressed || !InRows(x, y)) return false;
    dragAccumulated += y - lastDragY;
    lastDragY = y;
    int32_t step = 0;
    if (dragAccumulated > float(rowHeight)) step = -1;
    if (dragAccumulated < -float(rowHeight)) step = 1;
    if (step != 0) {
        selected += step;
        firstRow += step;
        ClampSelection();
        dragAccumulated = 0;
        dragScrolled = true;
    }
    SelectAt(x, y);
    return true;
}

bool WidgetList::OnWheel(float x, float y, float delta) {
    if (!InRows(x, y)) return false;
    const int32_t step = std::max(1, visibleRows / 4);
    if (delta > 0 && firstRow > 0) {
        selected -= step;
        firstRow -= step;
    } else if (delta < 0 && visibleRows + firstRow != static_cast<int32_t>(items.size())) {
        selected += step;
        firstRow += step;
    }
    ClampSelection();
    return true;
}

bool WidgetList::OnKeyDown(int32_t key) {
    switch (key) {
        case SDLK_HOME: selected = 0; break;
        case SDLK_PAGEUP:
            selected -= visibleRows;
            firstRow -= visibleRows;
            break;
        case SDLK_END: selected = static_cast<int32_t>(items.size()) - 1; break;
        case SDLK_PAGEDOWN:
            selected += visibleRows;
            firstRow += visibleRows;
            break;
        case SDLK_DOWN: ++selected; break;
        case SDLK_UP: --selected; break;
        default: return false;
    }
    ClampSelection();
    return true;
}

bool WidgetList::LoadSettings(const WidgetSettingsNode& node) {
    selected = static_cast<int32_t>(std::strtol(node.text.c_str(), nullptr, 10));
    ClampSelection();
    return true;
}

}  // namespace kel
