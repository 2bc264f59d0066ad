// The console's keys, typed characters, wheel, clicks and resize drags. While
// the console is closed nothing is consumed, so every event reaches the game.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "console/console.h"
#include "core/text/text_conversion.h"
#include "platform/text_utils.h"
#include "ui/text/font.h"
#include "ui/text/text_markup.h"

namespace kel {

namespace {

// Ctrl shortcuts in this file answer to the left Ctrl key alone.
bool LeftControl() {
    return LookupKeyFlag(SDLK_LCTRL);
}

}  // namespace

// One text line plus 2 pixels of the height is set aside before dividing: height 202 with
// lineHeight 20 gives (202 - 20 - 2) / 20 = 9. The lineHeight test guards the division before a
// font size is known.
int32_t Console::VisibleLines() const {
    return lineHeight > 0 ? (height - lineHeight - 2) / lineHeight : 0;
}

// Null when there is no popup, when it lacks the keyboard focus, or when the focused widget has
// gone. The returned shared_ptr keeps the widget alive while a caller passes it an event that may
// close the popup.
std::shared_ptr<Widget> Console::CompletionFocus() const {
    return completion && completion->HasKeyboardFocus() ? completion->focus.lock() : nullptr;
}

bool Console::OnKeyDown(int32_t key) {
    if (!open) return false;
    // Tested ahead of the completion list, so the list cannot take this key even while it has the
    // focus.
    if (key == 7331) {
        Toggle();
        return true;
    }
    // With the popup open, Escape closes just the popup; it takes another press to reach
    // history.Cancel below.
    if (completion) {
        if (key == SDLK_ESCAPE) {
            CloseCompletion();
            return true;
        }
        // The list takes the keys once the pointer has given it the focus.
        if (std::shared_ptr<Widget> focus = CompletionFocus()) {
            if (key == SDLK_RETURN) {
                // For a list that is not local, Return closes the popup without choosing an entry.
                if (completionIsLocal) ChooseCompletion();
                CloseCompletion();
                history.Reset();
                return true;
            }
            if (key == SDLK_TAB) {
                completionRequested = true;
                return true;
            }
            // Keys the focused widget declines go on to the console's own handling below.
            if (focus->OnKeyDown(key)) return true;
        }
    }
    const bool control = LeftControl();
    switch (key) {
        case SDLK_TAB:
            completionRequested = true;
            return true;
        case SDLK_RETURN: {
            if (!input.text.empty()) {
                // The line has to be queued before Clear empties it. An empty source name and -1
                // mark a typed line, where Paste passes "Clipboard" and a line number. Return on
                // an empty input queues nothing but is still consumed.
                QueueLine(input.text, std::string(), -1);
                input.Clear();
            }
            return true;
        }
        case SDLK_ESCAPE:
            history.Cancel(input);
            return true;
        case 'c':
            // Ctrl+C with an empty input copies the whole output, otherwise it is left to the
            // input. The key is reported as not consumed either way; the letter itself arrives
            // through OnTextInput.
            if (control) {
                if (input.text.empty())
                    CopyAllOutput();
                else
                    input.HandleKey('c');
            }
            return false;
        case 'v':
            if (control) Paste();
            return false;
        case SDLK_PAGEUP:
            if (PageKeysBrowseHistory()) {
                history.Previous(input);
            } else if (lineHeight > 0) {
                const int32_t visible = VisibleLines();
                // The offset counts wrapped lines up from the bottom, where it is 0. With 100
                // lines and 9 visible the limit is 92, and a page moves 8 lines, so one line of
                // the old page stays in view.
                const int32_t limit = std::max(0, totalWrappedLines - visible + 1);
                scrollOffset = control ? limit : std::min(scrollOffset + visible - 1, limit);
            }
            return true;
        case SDLK_PAGEDOWN:
            if (PageKeysBrowseHistory()) {
                history.Next(input);
            } else if (lineHeight > 0) {
                scrollOffset = control ? 0 : std::max(0, scrollOffset - (VisibleLines() - 1));
            }
            return true;
        case SDLK_DOWN:
            history.Next(input);
            return true;
        case SDLK_UP:
            history.Previous(input);
            return true;
        default:
            return input.HandleKey(key);
    }
}

bool Console::OnTextInput(int32_t codePoint) {
    if (!open) return false;
    // The flag swallows a single character. OnKeyUp clears it as well, so it cannot outlast the
    // key press and eat a later character.
    if (swallowNextCharacter) {
        swallowNextCharacter = false;
        return true;
    }
    if (std::shared_ptr<Widget> focus = CompletionFocus())
        if (focus->OnCharacter(static_cast<unsigned>(codePoint))) return true;
    // Typed characters are kept as bytes of the client's 8-bit code page; the
    // control code points 129..159, which it cannot hold, go in as '?'.
    if (codePoint >= 32 && codePoint <= 191 && codePoint != 128) {
        // The selection goes first, so that the typed character takes its place.
        input.DeleteSelection();
        input.Insert(
            std::string(1, static_cast<char>(Cp1252FromCodePoint(static_cast<uint32_t>(codePoint)))));
    }
    // Control characters such as Tab are not inserted, yet they are consumed so that typing does
    // not leak to the game.
    return true;
}

bool Console::OnKeyUp(int32_t key) {
    // Cleared before the test of open, so a key released after the console has closed still resets
    // it.
    swallowNextCharacter = false;
    if (std::shared_ptr<Widget> focus = CompletionFocus())
        if (focus->OnKeyUp(key)) return true;
    if (open && key == SDLK_LSHIFT) input.selecting = false;
    return false;
}

bool Console::OnMouseWheel(float x, float y, float delta) {
    if (!open) return false;
    if (completion && InCompletionView(x, y)) {
        WidgetPanel& panel = *completion;
        // Widgets are laid out in content coordinates, so the scroll offset is added to the
        // pointer before they are asked.
        const float cx = x + float(panel.scrollX);
        const float cy = y + float(panel.scrollY);
        std::shared_ptr<Widget> focus = panel.focus.lock();
        if (focus && focus->Contains(cx, cy) && focus->OnWheel(cx, cy, delta)) return true;
        int32_t cw = 0, ch = 0;
        panel.root->Measure(cw, ch);
        panel.scrollY -= static_cast<int32_t>(delta) * 20;
        // The limit can be negative when the content is smaller than the view: 80 wide in a view
        // of 100 gives -20, and the outer max brings it back to 0. Consuming the event even at the
        // limit keeps the output behind the popup still.
        panel.scrollX = std::max(0, std::min(panel.scrollX, cw - panel.VisibleWidth()));
        panel.scrollY = std::max(0, std::min(panel.scrollY, ch - panel.VisibleHeight()));
        return true;
    }
    if (y > float(height)) return false;
    if (lineHeight > 0) {
        // The same limit as Page Up uses, so wheel and keys stop at the same line. It is at least
        // 0, which std::clamp needs for a valid range.
        const int32_t limit = std::max(0, totalWrappedLines - VisibleLines() + 1);
        scrollOffset = std::clamp(scrollOffset + static_cast<int32_t>(delta * 3.0f), 0, limit);
    }
    return true;
}

bool Console::OnMouseDown(float fx, float fy) {
    if (!open) return false;
    const int32_t x = static_cast<int32_t>(std::lround(fx));
    const int32_t y = static_cast<int32_t>(std::lround(fy));
    // Popups lie over the console and get the click first. After them the input strip places the
    // caret, the rest of the console starts a resize drag, and a click below it is left to the
    // game.
    for (const std::shared_ptr<WidgetPanel>& panel : Popups())
        if (panel->OnMouseDown(fx, fy)) return true;
    const bool inside = x >= inputRect[0] && x < inputRect[2] && y >= inputRect[1] && y <= inputRect[3];
    if (!inside) {
        if (y >= height) return false;
        dragging = true;
        dragStartY = y;
        return true;
    }
    if (view.font == nullptr) return true;
    const int32_t offset = x - inputRect[0] + input.scroll;
    std::string shown;
    // Widths are measured on the masked copy, so the caret is looked for in that text; the result
    // is clamped to the real input afterwards.
    MaskSecretArguments(shown, input.text);
    int32_t caret = 0;
    int32_t previous = 0;
    const int32_t length = static_cast<int32_t>(shown.size());
    while (caret < length) {
        const int32_t next = MeasureMarkupText(shown.data(), caret + 1, view.font->metrics, -1, 1);
        // The caret goes to the nearer side of a character. With prefix widths 0, 8 and 16, offset
        // 11 passes the first middle at 4 but not the second at 12, giving caret 1; offset 13
        // gives 2.
        if (offset < previous + (next - previous) / 2) break;
        previous = next;
        ++caret;
    }
    input.caret = std::clamp(caret, 0, input.Length());
    // An anchor of -1 means no selection. Clamping it would turn it into 0 and select from the
    // start of the line.
    if (input.anchor != -1) input.anchor = std::clamp(input.anchor, 0, input.Length());
    return true;
}

bool Console::OnMouseUp(float x, float y) {
    // Done before the test of open, so a drag also ends if the console closed while the button was
    // down.
    dragging = false;
    if (!open) return false;
    // A click may choose an entry, which closes the popup under the call.
    for (const std::shared_ptr<WidgetPanel>& panel : Popups())
        if (panel->OnMouseUp(x, y)) return true;
    return y < float(height);
}

bool Console::OnMouseDrag(float fx, float fy) {
    if (!open) return false;
    for (const std::shared_ptr<WidgetPanel>& panel : Popups())
        if (panel->OnMouseMove(fx, fy)) return true;
    // Hover is skipped during a resize, so that popups under the pointer do not take over the
    // drag.
    if (!dragging && OnMouseHover(fx, fy)) return true;
    if (!dragging) return false;
    if (lineHeight > 0) {
        const int32_t y = static_cast<int32_t>(fy);
        // Only the movement since the last event is added: height 200 with the pointer going from
        // 150 to 160 gives 210. The lower bound is 2 * (lineHeight + 2), and the canvas height
        // wins if the two conflict.
        height = std::min(CanvasHeight(), std::max(height + y - dragStartY, 2 * (lineHeight + 2)));
        RewrapLines();
        // The height already includes this movement; keeping the old start would add it again on
        // the next event.
        dragStartY = y;
    }
    return true;
}

// Reads completion unchecked, so callers test it first. The bounds are screen coordinates, with
// both edges included.
bool Console::InCompletionView(float x, float y) const {
    const WidgetPanel& panel = *completion;
    return x >= float(panel.viewX0) && x <= float(panel.viewX0 + panel.VisibleWidth()) &&
           y >= float(panel.viewY0) && y <= float(panel.viewY0 + panel.VisibleHeight());
}

// Returns shared copies, so a handler may close a popup without destroying it under the call or
// upsetting the caller's loop. The completion list comes first and so gets events before the info
// popup.
std::vector<std::shared_ptr<WidgetPanel>> Console::Popups() const {
    std::vector<std::shared_ptr<WidgetPanel>> popups;
    if (completion) popups.push_back(completion);
    if (infoPopup) popups.push_back(infoPopup);
    return popups;
}

bool Console::OnMouseHover(float x, float y) {
    if (!open) return false;
    for (const std::shared_ptr<WidgetPanel>& popup : Popups()) {
        // A held button drags; it does not hover.
        if (GlobalPointerState().leftHeld) return false;
        WidgetPanel& panel = *popup;
        const float cx = x + float(panel.scrollX);
        const float cy = y + float(panel.scrollY);
        const bool inView = x >= float(panel.viewX0) && x <= float(panel.viewX0 + panel.VisibleWidth()) &&
                            y >= float(panel.viewY0) && y <= float(panel.viewY0 + panel.VisibleHeight());
        // Both tests are needed: the first is in screen coordinates, the second in content
        // coordinates, where the root may reach beyond the visible part.
        if (inView && panel.root->Contains(cx, cy)) {
            panel.root->SetHovered(true);
            panel.root->OnMouseMove(cx, cy);
            return true;
        }
        panel.root->SetHovered(false);
    }
    return false;
}

void Console::CopyAllOutput() const {
    std::string all;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // Markup is left out, so "<colour=FF>Hi</colour>" is copied as "Hi". The flag starts
        // afresh for each line, so an unclosed tag cannot swallow the next one.
        bool inTag = false;
        for (char c : it->text) {
            if (c == '<') inTag = true;
            if (!inTag) all += c == '\b' ? '\n' : c;
            if (c == '>') inTag = false;
        }
        all += '\n';
    }
    if (!all.empty()) SDL_SetClipboardText(all.c_str());
}

void Console::Paste() {
    char* clip = SDL_GetClipboardText();
    if (clip == nullptr) return;
    // Copied first so that SDL's buffer can be freed at once, ahead of the early returns.
    std::string text = clip;
    SDL_free(clip);
    // One trailing line end, "\n" or "\r\n", is dropped, so a single copied line goes into the
    // input for editing instead of being queued. Text that still holds a line break is queued
    // piece by piece, numbered from 1, and the input stays as it was.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) return;
    if (text.find_first_of("\r\n") != std::string::npos) {
        TokenList pieces;
        SplitWords(pieces, text.c_str(), "\r\n");
        int32_t number = 1;
        for (const auto& piece : pieces)
            QueueLine(std::string(piece.Begin(), piece.Length()), "Clipboard", number++);
        return;
    }
    input.Insert(text);
}

}  // namespace kel
