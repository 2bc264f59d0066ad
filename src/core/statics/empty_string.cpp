// Definition of EmptyString, registered for exit with the foundation's own
// statics.
#include "core/statics/empty_string.h"

namespace kel {

__attribute__((init_priority(106))) constinit const String EmptyString;

}  // namespace kel
