// Sprite and system cursors. A sprite that is still loading is asked for
// again next frame; one that fails is not retried until the wanted id changes.
#include "platform/cursors.h"

#include <algorithm>
#include <cstring>

namespace kel {

void CursorHotSpot(const CursorSprite& sprite, int& x, int& y) {
    x = std::clamp(int(sprite.hotX) - sprite.xOffset, 0, std::max(sprite.width, 0));
    y = std::clamp(int(sprite.hotY) - sprite.yOffset, 0, std::max(sprite.height, 0));
}

namespace {

// A surface that owns a copy of the pixels, so the sprite's buffer may go.
SDL_Surface* SurfaceFrom(const CursorSprite& sprite) {
    if (sprite.width <= 0 || sprite.height <= 0) return nullptr;
    size_t pitch = size_t(sprite.width) * 4;
    if (sprite.rgba.Count() < pitch * size_t(sprite.height)) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurface(0, sprite.width, sprite.height, 32, 0x000000FF, 0x0000FF00,
                                                0x00FF0000, 0xFF000000);
    if (surface == nullptr) return nullptr;
    for (int row = 0; row < sprite.height; ++row)
        std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(row) * surface->pitch,
                    sprite.rgba.Data() + size_t(row) * pitch, pitch);
    return surface;
}

}  // namespace

void SetCustomCursor(MainWindow& window, int32_t& currentId, int32_t cursorId, CursorSource& source) {
    if (cursorId == -1 || !source.PointerInCanvas()) {
        if (currentId == -1) return;
        window.ReplaceCursor(nullptr, nullptr);
        currentId = -1;
        return;
    }
    if (cursorId == currentId) return;
    CursorSprite sprite;
    CursorLoad load = source.LoadCursorSprite(cursorId, sprite);
    if (load == CursorLoad::kNotYet) return;
    if (load == CursorLoad::kReady) {
        if (SDL_Surface* surface = SurfaceFrom(sprite)) {
            int x = 0;
            int y = 0;
            CursorHotSpot(sprite, x, y);
            SDL_Cursor* cursor = SDL_CreateColorCursor(surface, x, y);
            if (cursor != nullptr)
                window.ReplaceCursor(cursor, surface, x, y);
            else
                SDL_FreeSurface(surface);
        }
    }
    // Recorded even when no cursor came of it, so it is not retried.
    currentId = cursorId;
}

}  // namespace kel
