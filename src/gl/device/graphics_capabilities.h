// The graphics settings' view of the detected device: the capabilities their
// bounds are cut from, copied out of the device record.
#pragma once

#include "gl/device/gl_device.h"
#include "platform/graphics_settings.h"

namespace kel {

GraphicsCapabilities GraphicsCapabilitiesOf(const GlDevice& d);

}  // namespace kel
