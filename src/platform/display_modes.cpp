// The offered display modes, rebuilt from SDL on every question so a changed
// desktop is seen at once.
#include "platform/display_modes.h"

namespace kel {

// Index 0 is the full size and index 1 the half, an order the lookups below rely on. Integer
// division drops an odd pixel: 1366x769 gives 683x384.
void AppendOfferedModes(int32_t width, int32_t height, std::vector<DisplayMode>& list) {
    list.push_back({width, height});
    list.push_back({width / 2, height / 2});
}

void Display::GetCurrentMode(SDL_Window* window, std::vector<DisplayMode>& list) {
    if (window == nullptr) return;
    int index = SDL_GetWindowDisplayIndex(window);
    // SDL reports failure with a negative index. The list stays as it was, so callers starting
    // from an empty one end with -1 or (0, 0).
    if (index < 0) return;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return;
    AppendOfferedModes(mode.w, mode.h, list);
}

int FindDisplayModeIndex(const std::vector<DisplayMode>& list, int32_t width, int32_t height) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == DisplayMode{width, height}) return static_cast<int>(i);
    return -1;
}

int FindDisplayModeIndex(int32_t width, int32_t height, SDL_Window* window) {
    std::vector<DisplayMode> list;
    Display::GetCurrentMode(window, list);
    return FindDisplayModeIndex(list, width, height);
}

DisplayMode DisplayModeAt(const std::vector<DisplayMode>& list, int index) {
    // The sign is tested first because the cast would turn -1 into a huge unsigned value.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return {0, 0};
    return list[index];
}

void GetDisplayModeAt(int32_t& outWidth, int32_t& outHeight, int index, SDL_Window* window) {
    // Built anew, so an index kept across a desktop change can name another size.
    std::vector<DisplayMode> list;
    Display::GetCurrentMode(window, list);
    DisplayMode mode = DisplayModeAt(list, index);
    outWidth = mode.width;
    outHeight = mode.height;
}

}  // namespace kel
