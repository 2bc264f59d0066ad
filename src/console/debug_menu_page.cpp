// A debug menu page's teardown order.
#include "console/debug_menu_page.h"

namespace kel {

DebugMenuPage::~DebugMenuPage() {
    firstEntry.Reset();
    pointerEntry.Reset();
    // Each entry's handle goes before its node, from the first entry on.
    while (!entries.empty()) {
        entries.front().Reset();
        entries.pop_front();
    }
}

}  // namespace kel
