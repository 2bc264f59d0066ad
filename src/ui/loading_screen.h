// The loading screen: the last progress value, the loading scripts' eleven
// layout and image words with the three textures and the sprite they name,
// and the framed message box that shows the world frame's loading text in
// those textures, drawn once they are ready. The application keeps a
// built-in one only while it starts without the launcher, and a lasting one
// for the scripts and the world frame.
#pragma once

#include <cstdint>
#include <string>

#include "asset/image/sprite_cache.h"
#include "asset/texture/texture_entry.h"
#include "core/memory/shared_ref.h"

namespace kel {

class Canvas2D;
class Font;
class Renderer;
class SpriteCache;
class Texture;
class TextureManager;

// A sprite frame as it lies in its texture.
struct LoadingBoxSprite {
    const Texture* texture = nullptr;
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    int32_t width = 0;       // the frame's full width, margins included
    int32_t imageWidth = 0;  // the drawn pixels' width
    int32_t height = 0;
};

// Main thread only.
class LoadingMessageBox {
public:
    static constexpr int32_t kWrapWidth = 250;

    // The script command's 11 values: alignments, offsets, minimum size,
    // corner, edge and background sprites, text colour and font. Drops the
    // loaded sprites and font and shows the box.
    void Configure(const int32_t values[11]);

    // The box's place and size on a canvas less its insets {left, top,
    // right, bottom}, given the wrapped text's size and the edge width.
    void Place(int32_t textWidth, int32_t textHeight, int32_t edge, int32_t canvasWidth, int32_t canvasHeight,
               const int32_t insets[4], int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // Nothing without the edge sprite's texture or a font (false); the
    // frame only when all three sprites have textures.
    bool Draw(Canvas2D& canvas, const int32_t insets[4]) const;

    std::string text;
    int32_t horizontalAlignment = 0;  // 0 offset, 1 centre, 2 far edge
    int32_t verticalAlignment = 0;
    int32_t xOffset = 0, yOffset = 0;
    int32_t minimumWidth = 0, minimumHeight = 0;
    int32_t cornerSpriteId = -1, edgeSpriteId = -1, backgroundSpriteId = -1;
    int32_t textColour = 0;  // 0xRRGGBB
    int32_t fontId = -1;
    LoadingBoxSprite corner, edge, background;
    Font* font = nullptr;
    bool visible = false;
};

// Where a component's text box landed on the canvas.
struct ComponentTextBox {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Lays the component's text out in a box wrapped to 250 units, sized and
// placed by its settings on the canvas less its insets, and draws the frame
// and the text. False, with nothing drawn, without the edge's texture or a
// font.
bool ComponentTextLayout(const LoadingMessageBox& component, Canvas2D& canvas, const int32_t insets[4],
                         ComponentTextBox& out);

// A placed texture as the frame draws it; empty while not placed.
LoadingBoxSprite BoxSpriteOf(const TextureEntry* entry);

// Main thread only.
class LoadingScreen {
public:
    // Words 7, 8 and 9 name the textures, word 11 the sprite. The component
    // reads them as the message box reads its values: words 1 to 6 are its
    // alignments, offsets and minimum size, the textures its corner, edge and
    // background, word 10 its text colour. The sprite is only waited for:
    // nothing says what it shows.
    static constexpr int kWordCount = 11;
    static constexpr int kFirstTextureWord = 6;
    static constexpr int kSpriteWord = 10;

    virtual ~LoadingScreen() = default;
    void SetProgress(float percent) { progress = percent; }
    // Where the images come from; without them they are never ready.
    void AttachImageSources(TextureManager* textures, SpriteCache* sprites) {
        textures_ = textures;
        sprites_ = sprites;
    }
    // The loading script's eleven words (w1 first): the images held so far
    // go and are asked for again.
    void Configure(const int32_t values[kWordCount]);
    // Asks for the three textures on the first call after a configure, and
    // for the sprite until it comes, and answers whether all of them are
    // there. Asked afresh each time: a texture page reset takes them away.
    bool ImagesReady();
    // The message box with `text` in `font`, once the images are ready;
    // false when nothing was drawn.
    bool DrawComponent(Canvas2D& canvas, const std::string& text, const int32_t insets[4], Font* font);

    float progress = 0.0f;
    int32_t words[kWordCount] = {};
    SharedRef<TextureEntry> textures[3];
    SharedRef<SpriteCacheItem> sprite;
    bool configured = false;
    // The message box the words configure.
    LoadingMessageBox component;

private:
    TextureManager* textures_ = nullptr;
    SpriteCache* sprites_ = nullptr;
    bool requested_ = false;
};

}  // namespace kel
