// The window icon a client started without the launcher shows: a small PNG
// held in the program, decoded and handed to SDL. The launcher sets its own.
#pragma once

#include <SDL.h>

#include "cache/image/image.h"

namespace kel {

// Decodes the built-in icon; false leaves `out` empty.
bool DecodeWindowIcon(Image& out);
// Sets the built-in icon on `window`; false, with the default icon kept, when
// it cannot be decoded or no surface can be made over it.
bool SetWindowIcon(SDL_Window* window);

}  // namespace kel
