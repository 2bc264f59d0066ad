// The culling margin: world units a script adds to every object's radius
// when the scene culls objects by distance, so that scripted views can keep
// far objects drawn. Process-wide; main thread only.
#pragma once

#include <cstdint>

namespace kel {

int32_t SceneCullingMargin();
// A margin below 0 is the caller's to refuse; it is stored as given.
void SetSceneCullingMargin(int32_t margin);

}  // namespace kel
