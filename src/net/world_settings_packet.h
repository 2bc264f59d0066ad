// WorldSettings (1): the world values the renderer draws with, each present
// under its bit of a 64-bit flag word and read in ascending bit order.
#pragma once

#include "core/text/byte_buffer.h"
#include "render/environment_capture_target.h"

namespace kel {

inline constexpr int32_t kWorldSettingsOpcode = 1;

// Reads the whole record, every value as sent; throws KelException when the
// payload ends early.
EnvironmentOverride ReadWorldSettings(ByteBuffer& p);

}  // namespace kel
