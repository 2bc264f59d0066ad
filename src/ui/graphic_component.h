// Graphic components: the data class that reads the graphic block (sprite,
// angle, tiling, texture variant, orientation, tint) and keeps an object id
// and count; the ordinary graphic component. Sprite drawing is not built yet:
// it draws nothing and holds no cached image.
#pragma once

#include "ui/interface_component.h"

namespace kel {

// Main thread only.
class GraphicComponentBase : public InterfaceComponent {
public:
    using InterfaceComponent::InterfaceComponent;
    void DecodeTypeBlock(ByteBuffer& buffer, int32_t version) override;
    int32_t GetObjectId() const override { return objectId; }
    // A new object makes the cached images stale.
    void SetObjectId(int32_t id) override {
        objectId = id;
        ReleaseCachedResources();
    }
    int32_t GetObjectCount() const override { return objectCount; }
    void SetObjectCount(int32_t count) override {
        objectCount = count;
        countSet = 1;
    }

    // The key of the sprite's texture variant: sprite id in bits 0-16, bit
    // 17 an object shown, bit 18 the variant flag, level << 19, word << 21.
    uint64_t VariantKey() const;

    int32_t spriteId = -1;
    uint32_t variantWord = 0;
    uint16_t angle = 0;
    uint8_t variantLevel = 0;
    uint8_t tiled = 0;
    uint8_t verticalOrientation = 0;
    uint8_t horizontalOrientation = 0;
    uint8_t variantFlag = 0;
    uint8_t extraFlag = 0;
    int32_t objectId = -1;
    int32_t objectCount = 0;
    uint8_t countSet = 0;
};

class GraphicComponent : public GraphicComponentBase {
public:
    GraphicComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : GraphicComponentBase(owner, type, contentType), host_(host) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t, int32_t) override {}

protected:
    ComponentHost* host_;
};

}  // namespace kel
