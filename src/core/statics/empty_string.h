// The program-wide empty String, copied from by code that has no text to
// give. It stays in the sentinel state for the whole run and owns nothing.
#pragma once

#include "core/text/string.h"

namespace kel {

extern const String EmptyString;

}  // namespace kel
