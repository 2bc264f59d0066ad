// The developer menus' items and the page that holds other items (the "FPS"
// settings page with its entries, an untitled page of the console's menus).
// A page lets go of its handles in a fixed order when it goes: the pointer's
// entries first, then its list from the first entry on. Main thread only.
#pragma once

#include <list>

#include "core/memory/shared_ref.h"

namespace kel {

// Not built yet: the menu items' drawing, pointer handling and kinds; an item
// is only a base that pages can hold.
class DebugMenuItem {
public:
    DebugMenuItem() = default;
    virtual ~DebugMenuItem() = default;
    DebugMenuItem(const DebugMenuItem&) = delete;
    DebugMenuItem& operator=(const DebugMenuItem&) = delete;
};

class DebugMenuPage : public DebugMenuItem {
public:
    DebugMenuPage() = default;
    ~DebugMenuPage() override;

    // The page's entries in display order.
    std::list<SharedRef<DebugMenuItem>> entries;
    // The entry under the pointer; empty when none.
    SharedRef<DebugMenuItem> pointerEntry;
    // Tested for the pointer before the list.
    SharedRef<DebugMenuItem> firstEntry;
};

}  // namespace kel
