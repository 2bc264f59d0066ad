// The built-in loading screen shown while the client starts without the
// launcher: the last progress value, and the framed message box (a tip) that
// scripts configure and fill, drawn over the loading images once those are
// ready.
#pragma once

#include <cstdint>
#include <string>

namespace kel {

class Canvas2D;
class Font;
class Renderer;
class Texture;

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
    // Nothing without the edge sprite's texture or a font; the frame only
    // when all three sprites have textures.
    void Draw(Canvas2D& canvas, const int32_t insets[4]);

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

// Main thread only.
class LoadingScreen {
public:
    virtual ~LoadingScreen() = default;
    void SetProgress(float percent) { progress = percent; }
    // The loading images come from their own loader; until it exists they
    // are never ready and the box is never drawn.
    bool ImagesReady() const { return imagesReady; }
    // The message box when it is visible, has text and the images are ready.
    void DrawMessageBox(Canvas2D& canvas, const int32_t insets[4]);

    float progress = 0.0f;
    bool imagesReady = false;
    LoadingMessageBox messageBox;
};

}  // namespace kel
