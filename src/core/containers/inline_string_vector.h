// The text-line vectors of the console, chat and text layout: a vector of
// strings with 64 bytes of inline room each. Elements point into themselves, so
// growing moves them one by one through their move constructor.
#pragma once

#include "core/containers/vector.h"
#include "core/text/inline_string.h"

namespace kel {

using InlineStringVector = Vector<InlineString<64>>;

}  // namespace kel
