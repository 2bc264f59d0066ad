// The display resolutions on offer: the desktop mode of the window's display
// and half of it, in that order.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

namespace kel {

struct DisplayMode {
    int32_t width;
    int32_t height;
    bool operator==(const DisplayMode&) const = default;
};

class Display {
public:
    // Appends the current mode of the window's display and its half; appends
    // nothing when SDL cannot say.
    static void GetCurrentMode(SDL_Window* window, std::vector<DisplayMode>& list);
};

// The offered list for a desktop of the given size.
void AppendOfferedModes(int32_t width, int32_t height, std::vector<DisplayMode>& list);

// The index of (width, height) in the offered list, or -1.
int FindDisplayModeIndex(int32_t width, int32_t height, SDL_Window* window);
int FindDisplayModeIndex(const std::vector<DisplayMode>& list, int32_t width, int32_t height);

// The pair at the index, or (0, 0) when the index is out of range.
void GetDisplayModeAt(int32_t& outWidth, int32_t& outHeight, int index, SDL_Window* window);
DisplayMode DisplayModeAt(const std::vector<DisplayMode>& list, int index);

}  // namespace kel
