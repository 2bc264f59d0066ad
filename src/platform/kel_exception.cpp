// Placeholder until the full exception type lands.
#include "platform/kel_exception.h"

namespace kel {

KelException::KelException(const char*, int, const char* fmt, const char* text) {
    std::snprintf(message_, sizeof message_, fmt, text);
}

}  // namespace kel
