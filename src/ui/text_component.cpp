// The text block and the text component's choice of what to draw.
#include "ui/text_component.h"

#include <cstdio>

#include "core/text/localised_text.h"
#include "ui/component_canvas.h"
#include "ui/component_host.h"
#include "ui/shape_components.h"

namespace kel {

void TextComponentBase::DecodeTypeBlock(ByteBuffer& buffer, int32_t version) {
    fontId = buffer.ReadBigSmart();
    if (version >= 2) textFlag = buffer.ReadU8() == 1;
    String read;
    buffer.ReadString(read);
    text.assign(read.Begin(), read.Length());
    lineHeight = buffer.ReadU8();
    horizontalAlignment = buffer.ReadU8();
    verticalAlignment = buffer.ReadU8();
    shadow = buffer.ReadU8() == 1;
    colour = buffer.ReadU32();
    opacity = static_cast<uint8_t>(255 - buffer.ReadU8());
    if (version >= 0) maxLines = buffer.ReadU8();
}

std::string FormatObjectCountText(int32_t count, int32_t language) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", count);
    std::string plain = digits;
    std::string grouped;
    // A comma after every third character from the end while any remain before it.
    for (size_t i = 0; i < plain.size(); ++i) {
        grouped += plain[i];
        const size_t left = plain.size() - 1 - i;
        if (left > 0 && left % 3 == 0) grouped += ',';
    }
    const size_t n = grouped.size();
    if (n >= 10)
        return " <col=00ff80>" + grouped.substr(0, n - 8) + LocalisedText::Get(LocalisedText::kMillionsSuffix, language) +
               " (" + grouped + ")</col>";
    if (n >= 7)
        return " <col=ffffff>" + grouped.substr(0, n - 4) +
               LocalisedText::Get(LocalisedText::kThousandsSuffix, language) + " (" + grouped + ")</col>";
    return "<col=ffff00>" + grouped + "</col>";
}

bool TextComponent::TextToDraw(std::string& out) const {
    const int32_t object = GetObjectId();
    if (object != -1) {
        std::string itemName;
        bool stackable = false;
        if (!host_->FindItem(object, itemName, stackable)) return false;
        const int32_t count = GetObjectCount();
        if ((stackable || count != 1) && count != -1)
            out = "<col=ff9040>" + itemName + "</col> x " + FormatObjectCountText(count, host_->LanguageIndex());
        else
            out = itemName;
        return true;
    }
    if (host_->IsAwaitingComponent(*this)) {
        out = LocalisedText::Get(LocalisedText::kLoadingPleaseWait, host_->LanguageIndex());
        return true;
    }
    out = text;
    return true;
}

void TextComponent::Draw(int32_t x, int32_t y) {
    ComponentCanvas* canvas = host_->Canvas();
    // No definition is looked up while the font is still loading.
    if (!canvas || !canvas->FontReady(fontId) || opacity == 0) return;
    std::string shown;
    if (!TextToDraw(shown)) return;
    const uint32_t shadowColour = opacity;  // black with the text's opacity
    canvas->DrawTextBox(shown, x, y, fontId, computedWidth, computedHeight, horizontalAlignment, verticalAlignment,
                        lineHeight, maxLines, ComponentRgba(*this), shadow ? &shadowColour : nullptr, 0);
}

}  // namespace kel
