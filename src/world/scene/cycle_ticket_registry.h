// The bookkeeping that holds a prepared server change back until every change
// of its cycle (and of the earlier cycles it waits for) is ready too. One
// registry for the process, reached through Instance(); records and their
// entries come from arenas inside the registry, so a normal cycle allocates
// nothing. Main thread only; no locks.
#pragma once

#include <cstdint>

#include "core/containers/ordered_map.h"
#include "core/memory/free_list_pool.h"
#include "platform/client_state_listener.h"

namespace kel {

class CycleTicketRegistry;

// A change that waits for its cycle, held by value inside its owner.
struct CycleTicket {
    // Orders changes inside a cycle: a ticket waits only for entries whose
    // stage is at least its own. Set by the owner before registration.
    int32_t stage = 0;
    int32_t number = -1;  // -1: not registered
    uint32_t cycle = 0;   // 0: not registered
    uint8_t settled = 0;
    uint8_t marked = 0;

    // Registers the change in server cycle `cycle` of the process registry.
    void Register(uint32_t cycle);
    void MarkDone();
    // True once the change may be shown; `frame` must grow from frame to frame.
    bool IsSettled(uint32_t frame);
    void Release();
};

// What owners call from their destructors and reset paths.
void ReleaseCycleTicket(CycleTicket* ticket);

struct CycleEntry {
    int32_t stage = 0;
    uint8_t done = 0;
};

// The tickets of one server cycle.
struct CycleRecord {
    static constexpr size_t kInlineEntries = 16;
    static constexpr int32_t kNoMark = 99;

    explicit CycleRecord(uint32_t cycle) : cycle(cycle) {}
    CycleRecord(const CycleRecord&) = delete;
    CycleRecord& operator=(const CycleRecord&) = delete;

    uint64_t Count() const { return entries.Size(); }
    bool AllDone() const;
    // False when an entry of stage `stage` or higher is not done.
    bool DoneFromStage(int32_t stage) const;

    CycleRecord* next = nullptr;
    CycleRecord* prev = nullptr;
    uint32_t cycle;
    uint32_t nextNumber = 1;
    OrderedMap<int32_t, CycleEntry, std::less<int32_t>, kInlineEntries> entries;
    // The lowest stage from which every entry was found done.
    int32_t mark = kNoMark;
    // The frame at which the mark was last confirmed.
    uint32_t lastFrame = 0;
};

class CycleTicketRegistry final : public ClientStateListener {
public:
    static constexpr size_t kInlineRecords = 32;
    // A change more than this many cycles older than the base is not held back.
    static constexpr uint32_t kMaxAge = 4;
    // A record with an unfinished entry this many cycles behind may be dropped.
    static constexpr uint32_t kStaleAge = 16;

    CycleTicketRegistry();
    ~CycleTicketRegistry() override;
    CycleTicketRegistry(const CycleTicketRegistry&) = delete;
    CycleTicketRegistry& operator=(const CycleTicketRegistry&) = delete;

    // The process registry, or null before start-up made one.
    static CycleTicketRegistry* Instance();
    static void SetInstance(CycleTicketRegistry* registry);

    // The record of a cycle, made (and kept in cycle order) when absent.
    CycleRecord& GetCycle(uint32_t cycle);
    void RemoveCycle(uint32_t cycle);
    // After the server's cycle packet raised the base by one: drops at most
    // one empty or stale record ahead of the first complete one.
    void AdvanceCycle();

    // Leaving the game state drops every record with base 0; entering it, base 1.
    void OnClientStateChanged(int32_t oldState, int32_t newState);
    void OnStateChanged(int32_t oldState, int32_t newState) override {
        OnClientStateChanged(oldState, newState);
    }

    CycleRecord* First() const { return head_.next == &head_ ? nullptr : head_.next; }
    CycleRecord* Last() const { return head_.prev == &head_ ? nullptr : head_.prev; }
    // The record after `record` in cycle order, or null.
    CycleRecord* Next(const CycleRecord* record) const {
        return record->next == &head_ ? nullptr : record->next;
    }
    size_t RecordCount() const;

    uint32_t base = 0;
    uint32_t settledCycle = 0;

private:
    friend struct CycleTicket;

    CycleRecord* MakeRecord(uint32_t cycle, CycleRecord* before);
    void Unlink(CycleRecord* record);
    void DropAll(uint32_t newBase);
    bool IsSettled(CycleTicket& ticket, uint32_t frame);

    // The list head: only its links are used.
    CycleRecord head_{0};
    FreeListPool recordPool_;
    alignas(CycleRecord) unsigned char recordBlock_[kInlineRecords * sizeof(CycleRecord)];
};

}  // namespace kel
