// Caret and selection rules of the console's input line, and history browsing.
#include "console/edit_line.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>

#include "platform/input_handler_set.h"

namespace kel {

namespace {

bool LeftControl() {
    return LookupKeyFlag(SDLK_LCTRL);
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool EditLine::HandleKey(int32_t key) {
    const bool control = LeftControl();
    const int32_t length = Length();
    switch (key) {
        case SDLK_BACKSPACE:
            if (control) {
                const int32_t old = caret;
                WordLeft();
                if (caret < old) text.erase(size_t(caret), size_t(old - caret));
            } else if (!DeleteSelection() && caret > 0) {
                text.erase(size_t(caret - 1), 1);
                --caret;
            }
            return true;
        case 'a':
            if (control) {
                anchor = 0;
                selecting = false;
                caret = length;
            }
            return true;
        case 'c':
            if (control) CopySelection();
            return true;
        case 'v':
            if (control) {
                char* clip = SDL_GetClipboardText();
                if (clip != nullptr) {
                    Insert(clip);
                    SDL_free(clip);
                }
            }
            return true;
        case 'x':
            if (control) {
                CopySelection();
                DeleteSelection();
            }
            return true;
        case SDLK_DELETE:
            if (control) {
                const int32_t old = caret;
                WordRight();
                if (caret > old) text.erase(size_t(old), size_t(caret - old));
                caret = old;
            } else if (!DeleteSelection() && caret < length) {
                text.erase(size_t(caret), 1);
            }
            return true;
        case SDLK_HOME:
            caret = 0;
            if (!selecting) anchor = -1;
            return true;
        case SDLK_END:
            caret = length;
            if (!selecting) anchor = -1;
            return true;
        case SDLK_RIGHT:
            if (control) {
                WordRight();
            } else if (selecting) {
                caret = std::min(caret + 1, length);
            } else {
                caret = HasSelection() ? SelectionEnd() : std::min(caret + 1, length);
                anchor = -1;
            }
            return true;
        case SDLK_LEFT:
            if (control) {
                WordLeft();
            } else if (selecting) {
                caret = std::max(caret - 1, 0);
            } else {
                caret = HasSelection() ? SelectionStart() : std::max(caret - 1, 0);
                anchor = -1;
            }
            return true;
        case SDLK_LSHIFT:
            selecting = true;
            if (anchor == -1) anchor = caret;
            return false;
        default:
            return false;
    }
}

void EditLine::WordRight() {
    if (!selecting) anchor = -1;
    const int32_t length = Length();
    int32_t i = caret;
    if (i < length && !IsSpace(text[size_t(i)]))
        while (i < length && !IsSpace(text[size_t(i)])) ++i;
    while (i < length && IsSpace(text[size_t(i)])) ++i;
    caret = i;
}

void EditLine::WordLeft() {
    if (!selecting) anchor = -1;
    if (caret <= 0) return;
    int32_t i = caret - 1;
    while (i > 0 && IsSpace(text[size_t(i)])) --i;
    while (i > 0 && !IsSpace(text[size_t(i - 1)])) --i;
    caret = i;
}

bool EditLine::DeleteSelection() {
    if (anchor == -1) return false;
    selecting = false;
    if (anchor == caret) {
        anchor = -1;
        return false;
    }
    const int32_t from = std::clamp(SelectionStart(), 0, Length());
    const int32_t to = std::clamp(SelectionEnd(), 0, Length());
    text.erase(size_t(from), size_t(to - from));
    caret = from;
    anchor = -1;
    return true;
}

void EditLine::SetText(const std::string& newText) {
    text = newText;
    caret = std::clamp(caret, 0, Length());
    if (anchor != -1) anchor = std::clamp(anchor, 0, Length());
}

void EditLine::CopySelection() const {
    if (!HasSelection()) return;
    const int32_t from = std::clamp(SelectionStart(), 0, Length());
    const int32_t to = std::clamp(SelectionEnd(), 0, Length());
    if (to <= from) return;
    SDL_SetClipboardText(text.substr(size_t(from), size_t(to - from)).c_str());
}

void EditLine::Insert(const std::string& bytes) {
    DeleteSelection();
    caret = std::clamp(caret, 0, Length());
    text.insert(size_t(caret), bytes);
    caret += static_cast<int32_t>(bytes.size());
}

void EditLine::Clear() {
    text.clear();
    caret = 0;
    anchor = -1;
    selecting = false;
}

void CommandHistory::SwapWithStash(EditLine& line) {
    std::swap(line.text, stash.text);
    std::swap(line.caret, stash.caret);
    std::swap(line.anchor, stash.anchor);
    std::swap(line.selecting, stash.selecting);
}

void CommandHistory::Show(EditLine& line, int32_t n) {
    index = n;
    line.text = FromNewest(n);
    line.anchor = -1;
    line.selecting = false;
    line.caret = line.Length();
}

int32_t CommandHistory::FindMatch(int32_t from, int32_t step) const {
    const int32_t count = static_cast<int32_t>(entries.size());
    for (int32_t i = from; i >= 0 && i < count; i += step) {
        const std::string& entry = FromNewest(i);
        if (entry.size() < prefix.size()) continue;
        bool same = true;
        for (size_t k = 0; k < prefix.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(entry[k])) ==
                   std::tolower(static_cast<unsigned char>(prefix[k]));
        if (same) return i;
    }
    return -1;
}

void CommandHistory::Previous(EditLine& line) {
    const bool started = index == -1;
    if (started) {
        prefix = line.text;
        SwapWithStash(line);
    }
    const int32_t count = static_cast<int32_t>(entries.size());
    if (prefix.empty()) {
        highlight = 0;
        if (index < count - 1) {
            Show(line, index + 1);
        } else if (started) {
            // Nothing to browse: the typed line comes back.
            SwapWithStash(line);
        }
        return;
    }
    const int32_t found = FindMatch(index + 1, 1);
    if (found != -1) {
        Show(line, found);
        highlight = static_cast<int32_t>(prefix.size());
    } else if (started) {
        SwapWithStash(line);
    }
}

void CommandHistory::Next(EditLine& line) {
    if (index == -1) return;
    if (index == 0) {
        EndBrowsing();
        SwapWithStash(line);
        return;
    }
    if (prefix.empty()) {
        highlight = 0;
        Show(line, index - 1);
        return;
    }
    const int32_t found = FindMatch(index - 1, -1);
    if (found != -1) {
        Show(line, found);
        highlight = static_cast<int32_t>(prefix.size());
    } else {
        EndBrowsing();
        SwapWithStash(line);
    }
}

void CommandHistory::Cancel(EditLine& line) {
    line.Clear();
    if (index != -1) SwapWithStash(line);
    prefix.clear();
    EndBrowsing();
}

void CommandHistory::Reset() {
    stash.Clear();
    prefix.clear();
    EndBrowsing();
}

void CommandHistory::Record(const std::string& text) {
    auto it = std::find(entries.begin(), entries.end(), text);
    if (it != entries.end()) entries.erase(it);
    entries.push_back(text);
    index = -1;
}

}  // namespace kel
