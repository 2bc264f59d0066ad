// The mouse cursor over the main window: a cursor definition's sprite, or the
// system arrow outside the interface or when sprite cursors are off.
#pragma once
#include <cstdint>

#include "core/containers/zero_array.h"
#include "platform/main_window.h"

namespace kel {

// A decoded cursor sprite's first frame and its definition's hot spot.
struct CursorSprite {
    // width * height * 4 bytes, in the shared pools: the frame may be dropped
    // on another thread than the one that filled it.
    PooledByteArray rgba;
    int32_t width = 0;
    int32_t height = 0;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    uint8_t hotX = 0;
    uint8_t hotY = 0;
};

enum class CursorLoad { kNotYet, kReady, kFailed };

// The interface manager's side: where the pointer is on the canvas and the
// sprite behind a cursor definition (from the registry and the cache).
class CursorSource {
public:
    virtual ~CursorSource() = default;
    // True when the pointer lies inside the interface area.
    virtual bool PointerInCanvas() = 0;
    virtual CursorLoad LoadCursorSprite(int32_t cursorId, CursorSprite& out) = 0;
};

// Called each frame with the wanted cursor id, -1 for the system cursor;
// currentId is the interface manager's record of the cursor in use.
void SetCustomCursor(MainWindow& window, int32_t& currentId, int32_t cursorId, CursorSource& source);

// The hot spot inside the sprite: the definition's spot less the frame's
// offset, kept within the frame.
void CursorHotSpot(const CursorSprite& sprite, int& x, int& y);

}  // namespace kel
