// Shared pieces of the interface tests: bytes typed as hex, a host that
// records what components ask of the client, and a canvas that writes each
// draw call down as a line of text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/text/byte_buffer.h"
#include "ui/component_canvas.h"
#include "ui/component_host.h"
#include "ui/interface_component.h"

namespace kel::test {

// "00 ff 1a..." (blanks anywhere) -> bytes.
inline std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '|') digits += c;
    // Pairs are formed after the separators are gone, so "0 a|1F" gives 0A and 1F. A lone last
    // digit makes no pair and adds nothing, and a pair such as "zz" makes stoul throw.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline ByteBuffer Buffer(const std::vector<uint8_t>& bytes) {
    ByteBuffer buffer(bytes.size());
    // An empty vector may have a null data pointer, so the write is skipped for it.
    if (!bytes.empty()) buffer.WriteBytes(bytes.data(), bytes.size());
    // Puts the position back at the first byte, where a decoder under test has to start.
    buffer.SetPosition(0);
    return buffer;
}

// Lines are kept in call order, so a test can check what is painted over what as well as the
// arguments. Asking FontReady adds no line.
class RecordingCanvas final : public ComponentCanvas {
public:
    void FillRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t opaque) override {
        Add("fill %d %d %d %d %08x %d", x, y, w, h, colour, opaque);
    }
    void DrawRectOutline(int32_t x, int32_t y, int32_t w, int32_t h, int32_t t, uint32_t colour,
                         uint8_t opaque) override {
        Add("outline %d %d %d %d %d %08x %d", x, y, w, h, t, colour, opaque);
    }
    void DrawLine(uint32_t colour, uint8_t opaque, uint8_t thin, float x0, float y0, float x1, float y1,
                  float width) override {
        Add("line %08x %d %d %g %g %g %g %g", colour, opaque, thin, x0, y0, x1, y1, width);
    }
    // The sign check stops a negative readyFont from matching a negative id, so -1 there means
    // that no font is ready.
    bool FontReady(int32_t fontId) override { return fontId >= 0 && fontId == readyFont; }
    void DrawTextBox(std::string_view text, int32_t x, int32_t y, int32_t fontId, int32_t w, int32_t h,
                     int32_t ha, int32_t va, int32_t lineHeight, int32_t maxLines, uint32_t colour,
                     const uint32_t* shadow, uint8_t plain) override {
        // The buffer holds just the numbers. The text is appended afterwards, so snprintf cannot
        // cut it, and the bar marks where it begins.
        char line[160];
        // A null shadow prints as none; otherwise its colour prints in decimal, unlike the
        // hexadecimal text colour. The temporary string lives until snprintf has returned.
        std::snprintf(line, sizeof line, "text %d %d %d %d %d %d %d %d %d %08x %s %d |", x, y, fontId, w, h,
                      ha, va, lineHeight, maxLines, colour, shadow ? std::to_string(*shadow).c_str() : "none",
                      plain);
        calls.push_back(std::string(line) + std::string(text));
    }
    void DrawTextLine(std::string_view text, int32_t x, int32_t y, int32_t fontId, uint32_t colour) override {
        // Unlike DrawTextBox, an empty string leaves no line here.
        if (text.empty()) return;
        char line[64];
        std::snprintf(line, sizeof line, "line-text %d %d %d %08x |", x, y, fontId, colour);
        calls.push_back(std::string(line) + std::string(text));
    }

    std::vector<std::string> calls;
    int32_t readyFont = 1;

private:
    template <typename... A>
    void Add(const char* format, A... args) {
        // A longer line is cut at 159 characters. Variadic promotion makes the formats fit:
        // uint8_t arrives as int for %d, float as double for %g.
        char line[160];
        std::snprintf(line, sizeof line, format, args...);
        calls.emplace_back(line);
    }
};

class FakeHost final : public ComponentHost {
public:
    ComponentCanvas* Canvas() override { return &canvas; }
    int32_t LanguageIndex() const override { return language; }
    // Compared by address; while awaiting is null no component matches.
    bool IsAwaitingComponent(const InterfaceComponent& component) const override {
        return &component == awaiting;
    }
    bool FindItem(int32_t itemId, std::string& name, bool& stackable) override {
        // Counted before the id is tested, so misses count too. On a miss name and stackable keep
        // the caller's values.
        ++itemLookups;
        if (itemId != itemIdKnown) return false;
        name = itemName;
        stackable = itemStackable;
        return true;
    }
    void DrawComponentList(const std::vector<ComponentEntry>& list, int32_t ox, int32_t oy, int32_t cx,
                           int32_t cy, int32_t cw, int32_t ch) override {
        char line[120];
        std::snprintf(line, sizeof line, "list %zu at %d %d clip %d %d %d %d", list.size(), ox, oy, cx, cy,
                      cw, ch);
        canvas.calls.emplace_back(line);
        // The list line above precedes whatever the children draw. Hidden and null entries count
        // in its size but are not drawn; the others draw at the offset plus their own position, so
        // 10 + 5 = 15. The clip is recorded, not applied.
        for (const ComponentEntry& entry : list)
            if (!entry.hidden && entry.component)
                entry.component->Draw(ox + entry.component->computedX, oy + entry.component->computedY);
    }
    const AttachedInterface* FindAttachedInterface(int32_t componentId) const override {
        return componentId == attachedTo ? &attached : nullptr;
    }
    // Null until the id matches and attachedReady is set, so a test can attach an interface whose
    // roots are not there yet.
    const std::vector<ComponentEntry>* GroupRootList(int32_t interfaceId) override {
        return interfaceId == attached.interfaceId && attachedReady ? &attachedRoots : nullptr;
    }

    RecordingCanvas canvas;
    int32_t language = 0;
    const InterfaceComponent* awaiting = nullptr;
    int32_t itemIdKnown = -1;
    std::string itemName;
    bool itemStackable = false;
    int32_t itemLookups = 0;
    // Starts at -2 so that asking about component -1 finds nothing attached.
    int32_t attachedTo = -2;
    AttachedInterface attached;
    bool attachedReady = false;
    std::vector<ComponentEntry> attachedRoots;
};

}  // namespace kel::test
