// The two-mark flag.
#include "app/hysteresis.h"

#include <algorithm>

namespace kel {

int32_t Hysteresis::Update(int32_t newValue, bool allowRaise) {
    value = newValue;
    minimumSeen = std::min(minimumSeen, newValue);
    if (flag) {
        // Lowering does not depend on `allowRaise`: a raised flag always comes down.
        if (newValue >= highMark) {
            flag = false;
            counter = 0;
        }
    } else if (newValue < lowMark && allowRaise) {
        flag = true;
    }
    return minimumSeen;
}

}  // namespace kel
