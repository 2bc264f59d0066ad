// Local-time texts. localtime_r, not localtime: script commands run on more
// than one thread, and localtime shares one result record among them.
#include "core/containers/time_text.h"

#include <ctime>

namespace kel {

String FormatLocalTime(uint64_t time) {
    return FormatLocalTimeAs(time, "%H:%M:%S");
}

String FormatLocalTimeAs(uint64_t time, const char* format) {
    assert(format != nullptr);
    const time_t seconds = static_cast<time_t>(time);
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr) return String();
    char buffer[256];
    const size_t length = strftime(buffer, sizeof buffer, format, &local);
    // 0 is also what strftime reports for a text too long: an empty result.
    return String::FromRange(buffer, buffer + length);
}

}  // namespace kel
