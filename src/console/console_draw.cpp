// Drawing the open console over the top of the canvas: the translucent
// background, the prompt and the input line with its selection, highlight and
// caret, the snow, the output lines from the bottom up with a scroll bar,
// and the "Matches" and info popups. Lines are wrapped when added, never here.
#include <algorithm>

#include "console/console.h"
#include "defs/registry/records/font_metrics.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "ui/text/font.h"
#include "ui/text/text_layout.h"

namespace kel {

namespace {

// The alpha byte is left at zero because Draw puts the current background alpha there: 128 gives
// 0x33227780.
constexpr uint32_t kBackground = 0x33227700u;
constexpr uint32_t kStrip = 0x332277FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kPrompt = 0x808080FFu;
constexpr uint32_t kSelectedText = 0x000000FFu;
constexpr uint32_t kSelection = 0x8080FFA0u;
constexpr uint32_t kHighlight = 0xFF8080FFu;
constexpr int32_t kShadow = 0x000000FF;

// Restores the renderer's clip rectangle when it goes.
class ClipKeeper {
public:
    // The rectangle is saved once, at construction, so Clip may be called several times and the
    // first state still comes back. Keepers nest, each restoring what it found. With a null
    // renderer they do nothing.
    explicit ClipKeeper(Renderer* renderer) : renderer_(renderer) {
        if (renderer_) saved_ = renderer_->clipRect;
    }
    ~ClipKeeper() {
        if (renderer_) renderer_->clipRect = saved_;
    }
    ClipKeeper(const ClipKeeper&) = delete;
    ClipKeeper& operator=(const ClipKeeper&) = delete;
    void Clip(int32_t x, int32_t y, int32_t w, int32_t h) {
        if (renderer_) renderer_->SetClipRect(x, y, w, h, true);
    }

private:
    Renderer* renderer_;
    Renderer::ClipRect saved_;
};

// Measures the first `bytes` bytes as plain text, which turns a byte offset into a pixel position.
// An offset beyond the end is cut to the text's size.
int32_t Width(const Font& font, const std::string& text, size_t bytes) {
    return MeasureMarkupText(text.data(), static_cast<int32_t>(std::min(bytes, text.size())), font.metrics, -1, 1);
}

}  // namespace

// Wrapping and layout can be asked for before a canvas exists or has a size, so a usable width is
// always returned.
int32_t Console::CanvasWidth() const {
    return view.canvas && view.canvas->width > 0 ? view.canvas->width : 640;
}

int32_t Console::CanvasHeight() const {
    return view.canvas && view.canvas->height > 0 ? view.canvas->height : 480;
}

// Works out the geometry first, since all the parts drawn later depend on `strip`, the row that
// divides output from input. The popups come after the output so that they cover it.
void Console::Draw() {
    if (!open || view.font == nullptr || view.canvas == nullptr) return;
    Font& font = *view.font;
    Canvas2D& canvas = *view.canvas;
    lineHeight = FontAscent(font.metrics) + FontMaxDescent(font.metrics);
    canvas.SetViewRect(-1, -1, -1, -1);
    canvas.UpdateSize(false);
    const int32_t w = CanvasWidth();
    if (height <= 0) height = CanvasHeight() / 3;
    const int32_t h = height;
    // Leaves one text row and a small margin for the input line: a height of 160 with 14-pixel
    // lines puts the strip at 144.
    const int32_t strip = h - lineHeight - 2;
    ClipKeeper clip(view.renderer);
    clip.Clip(0, 0, w, h);

    const uint32_t background = kBackground | uint32_t(std::clamp(backgroundAlpha, 0, 255));
    canvas.FillRectAlpha(0, 0, w, h, background, backgroundAlpha >= 255 ? 1 : 0);
    canvas.FillRect(0, strip, w, 1, kWhite);
    // The output area gets the translucent background a second time, so it looks denser, and the
    // input strip becomes opaque.
    if (view.namedEnvironment) {
        canvas.FillRectAlpha(0, 0, w, strip + 1, background, backgroundAlpha >= 255 ? 1 : 0);
        canvas.FillRect(0, strip, w, 1, kWhite);
        canvas.FillRectAlpha(0, strip + 1, w, h - strip - 1, kStrip, 1);
    }

    if (snowEnabled) {
        if (!snow) snow = std::make_unique<ConsoleSnow>(Now());
        snow->Update(Now(), w, strip);
        snow->Draw(canvas, strip);
    }

    TextDrawer drawer(canvas);
    // Counts whole rows above the strip. The scroll bar appears when there are more wrapped rows
    // than that, and here it only decides how far the caption keeps from the right edge.
    const int32_t visible = lineHeight > 0 ? strip / lineHeight : 0;
    const bool scrollBar = !lines.empty() && visible < totalWrappedLines;

    const int32_t textTop = strip + 3;
    DrawTextAligned(drawer, "->", 2, 4, textTop, font, 0, kAlignLeft, kPrompt, &kShadow, 1);
    // The prompt starts at 4, so the extra 8 pixels leave a gap of 4 before the input text.
    const int32_t x0 = MeasureMarkupText("->", 2, font.metrics, -1, 1) + 8;
    // Stored as left, top, right and bottom edges, not as a width and height.
    inputRect[0] = x0;
    inputRect[1] = strip + 2;
    inputRect[2] = w;
    inputRect[3] = h - 1;
    input.caretShown = true;
    DrawInputText(x0, strip, w);
    DrawOutput(strip, w);
    DrawCompletion(x0, strip);
    if (infoPopup) {
        // Pinned to the top right corner by its measured width, so it is measured again on every
        // draw; a panel that cannot be measured is left out.
        WidgetPanel& panel = *infoPopup;
        panel.font = view.font;
        panel.viewY0 = 0;
        panel.viewY1 = strip - 1;
        int32_t pw = 0, ph = 0;
        if (panel.root->Measure(pw, ph)) panel.Draw(w - pw, 0, pw, ph);
    }
    // The caption hangs just below the console's bottom edge, where no
    // output line can run under it.
    if (!caption.empty()) {
        // The earlier clip ends at the console's height and would cut the caption off, so it is
        // widened to the whole canvas first.
        clip.Clip(0, 0, w, CanvasHeight());
        DrawTextAligned(drawer, caption.data(), static_cast<int32_t>(caption.size()), scrollBar ? w - 35 : w - 20,
                        h + 2, font, 0, kAlignRight, kWhite, &kShadow, 1);
    }
}

// Draws the masked copy of the input, not the input itself. Masking keeps every byte position, so
// the caret and selection offsets need no conversion.
void Console::DrawInputText(int32_t x0, int32_t strip, int32_t w) {
    Font& font = *view.font;
    Canvas2D& canvas = *view.canvas;
    std::string shown;
    MaskSecretArguments(shown, input.text);
    const int32_t c = Width(font, shown, size_t(std::max(input.caret, 0)));
    const int32_t n = Width(font, shown, shown.size());
    const int32_t a = w - x0;
    const int32_t u = a / 5;
    // Keeps the caret a fifth of the width away from the edges. With 500 pixels and no scroll, a
    // caret at 450 passes 400, so the scroll becomes 200 + 450 - 500 = 150 and the caret shows at
    // 300. Moving by more than the least needed spares a scroll on every key.
    int32_t s = input.scroll;
    if (s > 0 && c - s < u)
        s = n < a ? 0 : std::max(0, c - 2 * u);
    else if (c - s > a - u)
        s = std::max(0, 2 * u + c - a);
    input.scroll = s;

    ClipKeeper clip(view.renderer);
    // Scrolled text starts left of x0, and this clip stops it from running over the prompt.
    clip.Clip(x0, strip + 2, a, height - strip - 2);
    TextDrawer drawer(canvas);
    const int32_t top = strip + 3;
    const int32_t length = static_cast<int32_t>(shown.size());
    if (!input.HasSelection()) {
        DrawTextAligned(drawer, shown.data(), length, x0 - s, top, font, 0, kAlignLeft, kWhite, &kShadow, 1);
    } else {
        // The text is drawn in three runs around the selection, each placed by measuring the text
        // before it. The selection's fill must come before its text, or it would cover it.
        const int32_t from = std::clamp(input.SelectionStart(), 0, length);
        const int32_t to = std::clamp(input.SelectionEnd(), 0, length);
        const int32_t left = x0 + Width(font, shown, size_t(from)) - s;
        const int32_t right = x0 + Width(font, shown, size_t(to)) - s;
        DrawTextAligned(drawer, shown.data(), from, x0 - s, top, font, 0, kAlignLeft, kWhite, &kShadow, 1);
        canvas.FillRect(left, top, right - left, height - 1 - top, kSelection);
        DrawTextAligned(drawer, shown.data() + from, to - from, left, top, font, 0, kAlignLeft, kSelectedText,
                        nullptr, 1);
        DrawTextAligned(drawer, shown.data() + to, length - to, right, top, font, 0, kAlignLeft, kWhite, &kShadow,
                        1);
    }
    const int32_t highlight = history.highlight;
    if (highlight > 0 && highlight < length)
        DrawTextAligned(drawer, shown.data(), highlight, x0 - s, top, font, 0, kAlignLeft, kHighlight, &kShadow, 1);
    // The caret shows for 14 of every 30 ticks, on remainders 16 to 29. Without a tick source the
    // count stays 0 and the caret is not drawn.
    const uint64_t ticks = view.ticks ? view.ticks() : 0;
    if (input.caretShown && ticks % 30 > 15) canvas.FillRect(x0 + c - s, strip + 3, 1, height - 2 - strip - 3, kWhite);
}

void Console::DrawOutput(int32_t strip, int32_t w) {
    if (lines.empty() || lineHeight <= 0) return;
    Font& font = *view.font;
    Canvas2D& canvas = *view.canvas;
    const int32_t visible = strip / lineHeight;
    const int32_t total = totalWrappedLines;
    const int32_t offset = scrollOffset;
    const uint32_t alpha = uint32_t(std::clamp(backgroundAlpha, 0, 255));
    if (visible < total) {
        const int32_t bottom = strip - 8;
        // With 10 visible rows of 40 and a bottom of 136, the thumb is 10 * 136 / 39 = 34 pixels.
        // At offset 0 its top is 102, touching the bottom; at offset 30 it is 4, the top of the
        // bar.
        const int32_t thumb = std::max(1, visible * bottom / std::max(1, total - 1));
        const int32_t o = (bottom - thumb) * (total - visible - offset) / std::max(1, total - visible);
        const int32_t top = o < 0 ? 4 : std::min(bottom - thumb, o + 4);
        // Both parts of the bar turn brighter while the view is scrolled back. The low byte of
        // each colour is zero to take the background alpha.
        canvas.FillRect(w - 16, 4, 16, bottom - 4, (offset > 0 ? 0x28285000u : 0x20204000u) | alpha);
        canvas.FillRect(w - 16, top, 16, thumb, (offset > 0 ? 0x8080C000u : 0x40408000u) | alpha);
    }
    ClipKeeper clip(view.renderer);
    clip.Clip(0, 0, w - 20, strip);
    TextDrawer drawer(canvas);
    // Counts the wrapped rows gone by so far. The walk goes from the newest line to older ones,
    // and y climbs from the strip by each line's height.
    int32_t passed = 0;
    int32_t y = strip - 2;
    for (const ConsoleLine& line : lines) {
        const int32_t n = line.wrappedLines;
        const int32_t p = line.wrappedHeight;
        if (passed + n < offset) {
            passed += n;
            continue;
        }
        // The first line shown may be partly scrolled out. At offset 3, a four-row line at the
        // bottom gets q as its height less two line heights, so its last two rows fall below the
        // strip and are clipped.
        const int32_t q = passed >= offset ? p : p - lineHeight * (offset - passed - 1);
        const uint32_t colour = ConsoleKindColour(line.kind);
        const uint8_t plain = line.kind == console_kind::kMarkup ? 0 : 1;
        if (line.wrappedLines == 1 && line.text.find('\b') == std::string::npos) {
            // One row: where the box's bottom alignment puts its baseline
            // (the box's bottom less the descent), drawn without re-wrapping.
            const int32_t top = y - q + p - FontMaxDescent(font.metrics) - FontAscent(font.metrics);
            DrawTextAligned(drawer, line.text.data(), static_cast<int32_t>(line.text.size()), 4, top, font, 0,
                            kAlignLeft, colour, &kShadow, plain);
        } else if (line.text.find('\b') == std::string::npos) {
            DrawTextBox(drawer, line.text.data(), static_cast<int32_t>(line.text.size()), 4, y - q, font, w - 20, p,
                        kAlignLeft, kAlignBottom, lineHeight, nullptr, colour, &kShadow, plain);
        } else {
            // Backspace characters divide a line into columns, and a run of them makes no empty
            // column. Such lines are drawn one row high, without wrapping.
            std::vector<std::string> pieces;
            size_t i = 0;
            while (i < line.text.size()) {
                while (i < line.text.size() && line.text[i] == '\b') ++i;
                const size_t from = i;
                while (i < line.text.size() && line.text[i] != '\b') ++i;
                if (i > from) pieces.push_back(line.text.substr(from, i - from));
            }
            // At least 1, so a line made only of separators does not divide by zero. At a width of
            // 640, three pieces get columns of 206 pixels, starting at 4, 210 and 416.
            const int32_t m = std::max<int32_t>(1, static_cast<int32_t>(pieces.size()));
            const int32_t column = (w - 20) / m;
            for (int32_t k = 0; k < static_cast<int32_t>(pieces.size()); ++k) {
                const int32_t x = 4 + k * column;
                ClipKeeper cell(view.renderer);
                // The clip reaches to the right end of the text area, not of the column, so a long
                // piece can run on into the next one. The keeper gives back the outer clip after
                // each piece.
                cell.Clip(x, 0, std::max(0, w - 20 - x), strip);
                const std::string& piece = pieces[size_t(k)];
                DrawTextAligned(drawer, piece.data(), static_cast<int32_t>(piece.size()), x, y - q, font, 0,
                                kAlignLeft, colour, &kShadow, plain);
            }
        }
        y -= q;
        passed += n;
        // Past the top edge all further lines are older and higher still, so a long history costs
        // nothing more.
        if (y < 0) break;
    }
}

void Console::DrawCompletion(int32_t x0, int32_t strip) {
    if (!completion) return;
    WidgetPanel& panel = *completion;
    // Set on every draw, so the popup follows a change of the console's font.
    panel.font = view.font;
    // The popup stands on the input strip and may take the room above it.
    panel.viewY0 = 0;
    panel.viewY1 = strip - 1;
    int32_t w = 0, h = 0;
    if (!panel.root->Measure(w, h)) return;
    // Its left edge lines up with the input text and its bottom rests on the strip, so the popup
    // grows upwards with its measured height.
    panel.Draw(x0, strip - h, w, h);
}

}  // namespace kel
