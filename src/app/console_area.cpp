// The console's start-up and shut-down steps.
#include "app/console_area.h"

#include "app/object_ledger.h"
#include "console/console.h"

namespace kel {

ConsoleArea::ConsoleArea(ObjectLedger& objects) : objects_(objects) {}

ConsoleArea::~ConsoleArea() = default;

void ConsoleArea::Create() {
    objects_.Replace(console, std::make_unique<Console>(), "Console", true);
}

void ConsoleArea::Delete() {
    objects_.Delete(console, "Console");
}

bool ConsoleArea::IsOpen() const {
    return console && console->open;
}

}  // namespace kel
