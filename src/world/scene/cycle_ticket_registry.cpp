// The cycle ticket registry: records in ascending cycle order, each an ordered
// map of its tickets' entries. A record of several entries must be found
// complete at a stage in one frame and confirmed in a later one before tickets
// of that stage pass it, so that changes prepared in the same frame show
// together.
#include "world/scene/cycle_ticket_registry.h"

#include <new>

namespace kel {
namespace {

// Keeps one record per cycle in a circular list around head_, which is never a real record. A
// ticket registers into its cycle's record, is marked done when its change is ready, is polled
// with IsSettled once base has moved on, and is released at the end, which also removes a record
// left empty. Tickets reach the registry through this pointer and tolerate null. A ticket stores
// only its cycle and number, so records are looked up again on each call.
CycleTicketRegistry* gRegistry = nullptr;

}  // namespace

bool CycleRecord::AllDone() const {
    for (const auto& node : entries)
        if (node.value.done == 0) return false;
    return true;
}

// Entries of lower stages are ignored, and a record with no entry at that stage or above counts as
// done.
bool CycleRecord::DoneFromStage(int32_t stage) const {
    for (const auto& node : entries)
        if (node.value.stage >= stage && node.value.done == 0) return false;
    return true;
}

CycleTicketRegistry::CycleTicketRegistry() {
    head_.next = &head_;
    head_.prev = &head_;
    recordPool_.Init(recordBlock_, sizeof recordBlock_, sizeof(CycleRecord), alignof(CycleRecord));
}

CycleTicketRegistry::~CycleTicketRegistry() {
    // Records are built by placement new in pool memory, so their destructors run only through
    // Unlink; this must happen while the pool still exists.
    DropAll(0);
    if (gRegistry == this) gRegistry = nullptr;
}

CycleTicketRegistry* CycleTicketRegistry::Instance() {
    return gRegistry;
}

void CycleTicketRegistry::SetInstance(CycleTicketRegistry* registry) {
    gRegistry = registry;
}

size_t CycleTicketRegistry::RecordCount() const {
    size_t count = 0;
    for (const CycleRecord* r = head_.next; r != &head_; r = r->next) ++count;
    return count;
}

// Links the new record just ahead of `before`; passing &head_ therefore appends it as the newest.
CycleRecord* CycleTicketRegistry::MakeRecord(uint32_t cycle, CycleRecord* before) {
    void* memory = recordPool_.Allocate();
    if (memory == nullptr) throw std::bad_alloc();
    auto* record = new (memory) CycleRecord(cycle);
    record->next = before;
    record->prev = before->prev;
    before->prev->next = record;
    before->prev = record;
    return record;
}

void CycleTicketRegistry::Unlink(CycleRecord* record) {
    record->prev->next = record->next;
    record->next->prev = record->prev;
    record->~CycleRecord();
    recordPool_.Release(record);
}

CycleRecord& CycleTicketRegistry::GetCycle(uint32_t cycle) {
    CycleRecord* last = Last();
    // The shortcut for the current cycle looks at the newest record alone, which relies on no
    // record being newer than base.
    if (cycle == base) {
        if (last != nullptr && last->cycle == cycle) return *last;
        return *MakeRecord(cycle, &head_);
    }
    for (CycleRecord* r = First(); r != nullptr; r = Next(r))
        if (r->cycle == cycle) return *r;
    if (last == nullptr || last->cycle <= cycle) return *MakeRecord(cycle, &head_);
    // An older cycle than the newest record: linked in where the order keeps.
    CycleRecord* at = last;
    while (at->prev != &head_ && at->prev->cycle > cycle) at = at->prev;
    // `at` is now the oldest record newer than `cycle`. With records 5, 7 and 9 and cycle 6, the
    // walk steps from 9 to 7 and stops because 5 is not above 6, giving 5, 6, 7, 9.
    return *MakeRecord(cycle, at);
}

void CycleTicketRegistry::RemoveCycle(uint32_t cycle) {
    for (CycleRecord* r = First(); r != nullptr; r = Next(r)) {
        if (r->cycle == cycle) {
            Unlink(r);
            return;
        }
    }
}

void CycleTicketRegistry::AdvanceCycle() {
    CycleRecord* complete = nullptr;
    for (CycleRecord* r = First(); r != nullptr; r = Next(r)) {
        if (r->AllDone()) {
            complete = r;
            break;
        }
    }
    // With the first complete record already at the front, nothing stands ahead of it to clear.
    if (complete == nullptr || static_cast<int32_t>(complete->cycle) <= 0 || complete == First()) return;
    for (CycleRecord* s = First(); s != complete; s = s->next) {
        if (s->Count() == 0 && s->cycle != base) {
            Unlink(s);
            return;
        }
        if (s->AllDone()) continue;
        // A cycle that has waited far too long for a change that never came
        // stops holding back the later ones.
        if (settledCycle != 0 && base > s->cycle + kStaleAge && settledCycle < s->cycle) {
            // With base 40 and settledCycle 10, cycle 20 goes because 40 > 36, while cycle 24
            // stays because 40 > 40 is false. The return is needed, as the loop's record has just
            // been freed.
            RemoveCycle(s->cycle);
            return;
        }
    }
}

void CycleTicketRegistry::DropAll(uint32_t newBase) {
    while (CycleRecord* r = First()) Unlink(r);
    settledCycle = 0;
    base = newBase;
}

void CycleTicketRegistry::OnClientStateChanged(int32_t oldState, int32_t newState) {
    const bool wasInGame = oldState == client_state::kInGame;
    const bool isInGame = newState == client_state::kInGame;
    if (wasInGame && !isInGame) DropAll(0);
    if (isInGame && !wasInGame) DropAll(1);
}

// Walks the records from the oldest up to the ticket's own; one that is not ready blocks it. A
// ticket of the current cycle never settles before base moves on.
bool CycleTicketRegistry::IsSettled(CycleTicket& t, uint32_t frame) {
    if (t.cycle == base) return false;
    if (First() == nullptr) return true;
    for (CycleRecord* r = First(); r != nullptr; r = Next(r)) {
        if (t.cycle < r->cycle) return true;
        const bool own = r->cycle == t.cycle;
        // The record was already found done from `mark` upwards, so only the frame matters. Stages
        // must stay below kNoMark (99), or an unchecked record would pass here.
        if (t.stage >= r->mark) {
            if (frame <= r->lastFrame) return false;
            if (!own) continue;
        } else {
            if (!r->DoneFromStage(t.stage)) return false;
            r->mark = t.stage;
            if (r->Count() == 1) {
                // A lone entry has no others to appear with, so dating the check one frame back
                // lets it pass in this same frame.
                r->lastFrame = frame - 1;
                if (!own) continue;
            } else {
                // Two done entries of stages 1 and 2, polled in frame 100, lower the mark to 1 and
                // both get false; in frame 101 both pass the test above.
                r->lastFrame = frame;
                return false;
            }
        }
        if (settledCycle == 0) settledCycle = base;
        return true;
    }
    return false;
}

// A ticket that is still registered must be released first, because its number is overwritten here
// and the old entry would stay behind, not done.
void CycleTicket::Register(uint32_t n) {
    CycleTicketRegistry* registry = CycleTicketRegistry::Instance();
    if (registry == nullptr) return;
    settled = 0;
    marked = 0;
    if (n == 0) return;
    // With base 10, cycle 5 is refused (5 + 4 < 10) and cycle 6 is accepted. A refused fresh
    // ticket keeps number -1 and so settles at once.
    if (n + CycleTicketRegistry::kMaxAge < registry->base) return;
    CycleRecord& record = registry->GetCycle(n);
    cycle = n;
    number = static_cast<int32_t>(record.nextNumber);
    record.nextNumber += 1;
    auto result = record.entries.FindOrInsert(number);
    // The stage is copied, so changing it on the ticket later does not reach the entry.
    result.position->value = CycleEntry{stage, 0};
}

void CycleTicket::MarkDone() {
    if (number == -1 || marked != 0) return;
    marked = 1;
    if (cycle == 0) return;
    CycleTicketRegistry* registry = CycleTicketRegistry::Instance();
    if (registry == nullptr) return;
    CycleRecord& record = registry->GetCycle(cycle);
    auto it = record.entries.Find(number);
    if (it != record.entries.end()) it->value.done = 1;
}

// A true result is remembered until the next Register. Unregistered tickets, and all tickets when
// there is no registry, settle immediately.
bool CycleTicket::IsSettled(uint32_t frame) {
    if (settled != 0) return true;
    bool result = true;
    CycleTicketRegistry* registry = CycleTicketRegistry::Instance();
    if (number != -1 && cycle != 0 && registry != nullptr) result = registry->IsSettled(*this, frame);
    settled = result ? 1 : 0;
    return result;
}

void CycleTicket::Release() {
    if (cycle == 0) return;
    CycleTicketRegistry* registry = CycleTicketRegistry::Instance();
    if (registry == nullptr) {
        number = -1;
        cycle = 0;
        return;
    }
    CycleRecord& record = registry->GetCycle(cycle);
    if (number != -1) record.entries.EraseKey(number);
    number = -1;
    cycle = 0;
    // This also clears away a record that GetCycle had to make anew because the old one was
    // already dropped.
    if (record.Count() == 0) registry->RemoveCycle(record.cycle);
}

void ReleaseCycleTicket(CycleTicket* ticket) {
    if (ticket != nullptr) ticket->Release();
}

}  // namespace kel
