// The console's one-line editor (caret, selection, word moves, clipboard) and
// its command history, browsed by a prefix typed before browsing began.
// Indexes are bytes: a typed character is one byte of the 8-bit code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// Main thread only.
class EditLine {
public:
    // Consumed or not; keys are SDL key codes, Control is the left one.
    bool HandleKey(int32_t key);
    void WordRight();
    void WordLeft();
    // False when there was nothing selected to remove.
    bool DeleteSelection();
    void SetText(const std::string& newText);
    void CopySelection() const;
    // Drops the selection and puts `bytes` at the caret, caret behind it.
    void Insert(const std::string& bytes);
    // Empty text, caret 0, no anchor, not selecting.
    void Clear();
    bool HasSelection() const { return anchor != -1 && anchor != caret; }
    int32_t SelectionStart() const { return anchor < caret ? anchor : caret; }
    int32_t SelectionEnd() const { return anchor < caret ? caret : anchor; }
    int32_t Length() const { return static_cast<int32_t>(text.size()); }

    int32_t scroll = 0;
    int32_t caret = 0;
    std::string text;
    int32_t anchor = -1;
    bool selecting = false;
    bool caretShown = true;
};

// Main thread only.
class CommandHistory {
public:
    void Show(EditLine& line, int32_t n);
    void Previous(EditLine& line);
    void Next(EditLine& line);
    void Cancel(EditLine& line);
    void Reset();
    // Submission: a text already held moves to the newest place.
    void Record(const std::string& text);
    bool Browsing() const { return index != -1; }
    // Entry n counted from the newest.
    const std::string& FromNewest(int32_t n) const { return entries[entries.size() - 1 - size_t(n)]; }

    EditLine stash;
    std::string prefix;
    std::vector<std::string> entries;  // oldest first
    int32_t index = -1;
    int32_t highlight = 0;

private:
    void EndBrowsing() {
        index = -1;
        highlight = 0;
    }
    void SwapWithStash(EditLine& line);
    // The first entry from `from` stepping by `step` that starts with the prefix.
    int32_t FindMatch(int32_t from, int32_t step) const;
};

}  // namespace kel
