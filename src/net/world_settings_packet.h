// WorldSettings (1): the world values the renderer draws with, each present
// under its bit of a 64-bit flag word and read in ascending bit order.
#pragma once

#include "core/text/byte_buffer.h"
#include "render/environment_capture_target.h"

namespace kel {

inline constexpr int32_t kWorldSettingsOpcode = 1;

// Reads the whole record; throws KelException when the payload ends early.
// A post mode that names no tone-mapping operator is refused with a log
// line and counts as not sent.
EnvironmentOverride ReadWorldSettings(ByteBuffer& p);

}  // namespace kel
