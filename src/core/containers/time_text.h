// Local-time texts of a time value (seconds since 1970 UTC) for the script
// commands. The machine's time zone applies.
#pragma once

#include <cstdint>

#include "core/text/string.h"

namespace kel {

// "%H:%M:%S" of the local time.
String FormatLocalTime(uint64_t time);

// The local time in a strftime format ("%d/%m/%y %H:%M", "%d/%m/%y"). Empty
// when the time has no local form or the text would pass 255 characters.
String FormatLocalTimeAs(uint64_t time, const char* format);

}  // namespace kel
