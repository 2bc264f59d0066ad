// The graphic block.
#include "ui/graphic_component.h"

namespace kel {

void GraphicComponentBase::DecodeTypeBlock(ByteBuffer& buffer, int32_t version) {
    spriteId = static_cast<int32_t>(buffer.ReadU32());
    angle = buffer.ReadU16();
    const uint8_t flags = buffer.ReadU8();
    tiled = flags & 1;
    variantFlag = (flags >> 1) & 1;
    opacity = static_cast<uint8_t>(255 - buffer.ReadU8());
    variantLevel = buffer.ReadU8();
    variantWord = buffer.ReadU32();
    verticalOrientation = buffer.ReadU8() == 1;
    horizontalOrientation = buffer.ReadU8() == 1;
    colour = buffer.ReadU32();
    if (version > 2) extraFlag = buffer.ReadU8() == 1;
}

uint64_t GraphicComponentBase::VariantKey() const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(spriteId)) & 0x1FFFF) |
           (objectId != -1 ? uint64_t{1} << 17 : 0) | (uint64_t{variantFlag} << 18) |
           (uint64_t{variantLevel} << 19) | (uint64_t{variantWord} << 21);
}

}  // namespace kel
