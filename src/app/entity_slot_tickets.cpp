// An animation slot's start held to its server cycle by a world ticket.
#include "app/entity_slot_tickets.h"

#include "model/anim/entity_model_set.h"
#include "world/scene/cycle_ticket_registry.h"

namespace kel {

namespace {

// Adapts a world cycle ticket to the animation slots' ticket interface. The installed maker builds
// a new one per request, each owning its ticket until destruction releases it. Calls pass straight
// to that ticket, except the search for later ones, which reads the shared registry.
class WorldSlotTicket final : public SlotTicket {
public:
    ~WorldSlotTicket() override { ticket_.Release(); }
    void Register(uint32_t cycle) override { ticket_.Register(cycle); }
    void MarkDone() override { ticket_.MarkDone(); }
    bool IsSettled(uint32_t frame) override { return ticket_.IsSettled(frame); }
    void Release() override { ticket_.Release(); }
    bool LaterTicketWaiting() override {
        CycleTicketRegistry* registry = CycleTicketRegistry::Instance();
        // Without a registry, a number or a cycle there is nothing to compare, so nothing counts
        // as waiting.
        if (registry == nullptr || ticket_.number == -1 || ticket_.cycle == 0) return false;
        for (CycleRecord* r = registry->First(); r != nullptr; r = registry->Next(r)) {
            if (r->cycle != ticket_.cycle) continue;
            // Strictly greater, so an equal key does not count: number 4 among keys 3, 4 and 6
            // gives true through 6.
            for (const auto& entry : r->entries)
                if (entry.key > ticket_.number) return true;
            return false;
        }
        return false;
    }

private:
    CycleTicket ticket_;
};

}  // namespace

void InstallEntitySlotTickets() {
    SlotTicket::SetMaker([]() -> std::unique_ptr<SlotTicket> { return std::make_unique<WorldSlotTicket>(); });
}

}  // namespace kel
