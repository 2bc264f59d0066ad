// Text components: the data class that reads the text block (font, style,
// colour, line limit) and keeps an object id and count, and the ordinary text
// component, which draws its text, the object it shows, or the waiting text.
#pragma once

#include <string>

#include "ui/interface_component.h"

namespace kel {

// Main thread only.
class TextComponentBase : public InterfaceComponent {
public:
    using InterfaceComponent::InterfaceComponent;
    void DecodeTypeBlock(ByteBuffer& buffer, int32_t version) override;
    int32_t GetObjectId() const override { return objectId; }
    void SetObjectId(int32_t id) override { objectId = id; }
    int32_t GetObjectCount() const override { return objectCount; }
    void SetObjectCount(int32_t count) override { objectCount = count; }

    std::string text;
    int32_t fontId = -1;
    uint8_t textFlag = 1;
    uint8_t lineHeight = 0;  // 0: the font's own
    uint8_t horizontalAlignment = 0;
    uint8_t verticalAlignment = 0;
    uint8_t shadow = 0;
    uint8_t maxLines = 0;  // 0: no limit
    uint8_t secondTextFlag = 0;
    int32_t objectId = -1;
    int32_t objectCount = 0;
};

class TextComponent final : public TextComponentBase {
public:
    TextComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : TextComponentBase(owner, type, contentType), host_(host) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t x, int32_t y) override;

    // What the draw shows: the object's name and count, the waiting text,
    // or the component's own text. False when nothing is to be drawn.
    bool TextToDraw(std::string& out) const;

private:
    ComponentHost* host_;
};

// " x " count text of an object: grouped digits, coloured by size, and for
// six digits or more abbreviated with the language's suffix.
std::string FormatObjectCountText(int32_t count, int32_t language);

}  // namespace kel
