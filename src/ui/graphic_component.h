// Graphic components: the data class that reads the graphic block (sprite,
// angle, tiling, texture variant, orientation, tint) and keeps an object id
// and count; the ordinary graphic component, which draws an object's icon, a
// sprite of the texture manager or a web picture, placed, mirrored, turned or
// tiled in its rectangle, with the object's count text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "asset/image/object_icon_list.h"
#include "asset/image/web_image.h"
#include "asset/texture/texture_entry.h"
#include "cache/load_status.h"
#include "ui/interface_component.h"

namespace kel {

class TextureManager;

// What graphic components draw from, wired once at start-up. Main thread only.
struct GraphicServices {
    TextureManager* textures = nullptr;
    // The game server's web address; asked only when a picture is fetched.
    std::function<WebImageSource()> webImageSource;
    ObjectIconRenderer* iconRenderer = nullptr;
    // The object cache's icon list; null when the client has none.
    ObjectIconList* iconList = nullptr;
    // The local player's look, null without a local player.
    std::function<EntityModelComposer*()> localAppearance;
    // The component being dragged, or null.
    const InterfaceComponent* dragged = nullptr;
    // Count text colours (small, thousands, millions) and the count font.
    uint32_t countColours[3] = {0xFFFF00, 0xFFFFFF, 0x00FF80};
    int32_t countFontId = -1;
};

// Main thread only.
class GraphicComponentBase : public InterfaceComponent {
public:
    using InterfaceComponent::InterfaceComponent;
    void DecodeTypeBlock(ByteBuffer& buffer, int32_t version) override;
    int32_t GetObjectId() const override { return objectId; }
    // A new object makes the cached images and the count text stale.
    void SetObjectId(int32_t id) override {
        objectId = id;
        countSet = 1;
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
    // The frame rectangle (x, y, width, height) of the image the key names,
    // asked for now when the component holds none; zeros until it has loaded.
    virtual void ImageFrame(int32_t out[4]);

    int32_t spriteId = -1;
    uint32_t variantWord = 0;
    uint16_t angle = 0;
    uint8_t variantLevel = 0;
    uint8_t tiled = 0;
    // Set: drawn as stored; clear: mirrored.
    uint8_t verticalOrientation = 1;
    uint8_t horizontalOrientation = 1;
    uint8_t variantFlag = 0;
    uint8_t extraFlag = 0;
    int32_t objectId = -1;
    int32_t objectCount = 0;
    // Set when the count text must be rebuilt.
    uint8_t countSet = 0;
    // 0 no count text, 1 always, 2 only when it tells something.
    uint8_t countMode = 0;
    // Asks for the icon in the local player's appearance.
    uint8_t usePlayerAppearance = 0;
    int32_t webImageId = -1;
    std::string countText;
};

class GraphicComponent : public GraphicComponentBase {
public:
    GraphicComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : GraphicComponentBase(owner, type, contentType), host_(host) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t x, int32_t y) override { DrawGraphic(x, y); }
    void ReleaseCachedResources() override;
    void ImageFrame(int32_t out[4]) override;

    // Draws the picture at the absolute position and answers its load status.
    LoadStatus DrawGraphic(int32_t x, int32_t y);
    // Makes or refreshes the object's icon and records a new one.
    LoadStatus ObjectIcon();
    // The step after drawing: asks for the icon of an object that has none.
    LoadStatus PrepareObjectIcon();
    // Rebuilds the count text from the count when it is stale.
    void BuildCountText();

    // Process-wide; null draws nothing but the status of what cannot load.
    static GraphicServices* Services();
    static void SetServices(GraphicServices* services);

    SharedRef<TextureEntry> graphicEntry;
    SharedRef<TextureEntry> iconSprite;
    uint64_t iconKey = 0;
    std::unique_ptr<WebImageRecord> webImage;

protected:
    ComponentHost* host_;
};

// The count text of `count` in `mode` ("" when none), with the count colours
// and the language's suffixes (slot 0 en .. 6 es-MX).
std::string GraphicCountText(int32_t count, uint8_t mode, bool stackable, const uint32_t colours[3],
                             int32_t language);

}  // namespace kel
