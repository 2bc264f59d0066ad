// Cycle tickets: which prepared changes may show, against the cycle they came
// in and the changes they wait for; the records' order and lifetime; the
// reset when the client leaves or enters the game state.
#include "world/scene/cycle_ticket_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kel {
namespace {

// Checks when a registered ticket counts as settled and how long its cycle's record lives. SetUp
// installs a fresh registry as the shared instance, through which tickets register, and enters the
// game. The tests then register tickets, mark them done and move the base cycle on with Advance
// before they ask IsSettled with a frame number. The frame matters because a record with several
// tickets is found complete on one frame and confirmed on a later one.
class CycleTicketTest : public testing::Test {
protected:
    void SetUp() override {
        registry_ = std::make_unique<CycleTicketRegistry>();
        CycleTicketRegistry::SetInstance(registry_.get());
        // Entering the game sets base to 1; a ticket registered with cycle 0 would stay
        // unregistered.
        registry_->OnStateChanged(client_state::kLobby, client_state::kInGame);
    }
    // Clears the instance pointer while registry_ still exists, since the fixture destroys the
    // registry only after TearDown.
    void TearDown() override { CycleTicketRegistry::SetInstance(nullptr); }

    CycleTicketRegistry& R() { return *registry_; }
    // Raises base first, so that AdvanceCycle works against the new cycle.
    void Advance() {
        R().base += 1;
        R().AdvanceCycle();
    }
    std::vector<uint32_t> Cycles() const {
        std::vector<uint32_t> out;
        for (CycleRecord* r = registry_->First(); r != nullptr; r = registry_->Next(r))
            out.push_back(r->cycle);
        return out;
    }

    std::unique_ptr<CycleTicketRegistry> registry_;
};

TEST_F(CycleTicketTest, EnteringTheGameStartsAtCycleOne) {
    EXPECT_EQ(R().base, 1u);
    CycleTicket ticket;
    ticket.Register(R().base);
    EXPECT_EQ(ticket.cycle, 1u);
    EXPECT_EQ(ticket.number, 1) << "numbers start at 1 in each record";
    CycleTicket second;
    second.Register(R().base);
    EXPECT_EQ(second.number, 2);
}

TEST_F(CycleTicketTest, UnregisteredAndTooOldTicketsAreSettled) {
    CycleTicket none;
    none.Register(0);
    EXPECT_EQ(none.number, -1);
    EXPECT_TRUE(none.IsSettled(1));

    // With base 10, cycle 6 is the oldest still accepted; 5 + 4 = 9 falls short of 10, so that
    // ticket keeps cycle 0 and counts as settled.
    R().base = 10;
    CycleTicket six, five;
    six.Register(6);
    five.Register(5);
    EXPECT_EQ(six.cycle, 6u) << "6 + 4 = 10 is still held back";
    EXPECT_EQ(five.cycle, 0u) << "more than four cycles old";
    EXPECT_TRUE(five.IsSettled(1));
}

TEST_F(CycleTicketTest, TheCurrentCycleNeverSettles) {
    CycleTicket ticket;
    ticket.Register(R().base);
    ticket.MarkDone();
    for (uint32_t frame = 1; frame < 5; ++frame) EXPECT_FALSE(ticket.IsSettled(frame));
    Advance();
    EXPECT_TRUE(ticket.IsSettled(5)) << "alone and done in a past cycle";
    // settledCycle ends one past the settled cycle 1, level with the current base.
    EXPECT_EQ(R().settledCycle, 2u);
}

TEST_F(CycleTicketTest, TwoDoneTicketsSettleOnALaterFrame) {
    CycleTicket a, b;
    a.Register(R().base);
    b.Register(R().base);
    a.MarkDone();
    b.MarkDone();
    Advance();
    EXPECT_FALSE(a.IsSettled(7)) << "found complete, not yet confirmed";
    EXPECT_FALSE(b.IsSettled(7)) << "the same frame";
    EXPECT_TRUE(a.IsSettled(8));
    EXPECT_TRUE(b.IsSettled(8));
    EXPECT_EQ(a.settled, 1);
}

TEST_F(CycleTicketTest, StagesWaitOnlyForEntriesOfTheirStageOrHigher) {
    CycleTicket early, late, waiting;
    early.stage = 0;
    early.Register(R().base);
    Advance();
    late.stage = 3;
    late.Register(R().base);
    waiting.stage = 0;
    waiting.Register(R().base);
    late.MarkDone();
    waiting.MarkDone();
    // Base is now 3, so both records lie in the past: cycle 1 with the undone early ticket, cycle
    // 2 with late and waiting.
    Advance();
    EXPECT_FALSE(late.IsSettled(10)) << "its record of two is found complete at stage 3";
    EXPECT_TRUE(late.IsSettled(11)) << "stage 3 passes the unfinished stage-0 entry";
    EXPECT_FALSE(waiting.IsSettled(12)) << "stage 0 waits for it";
    EXPECT_FALSE(waiting.IsSettled(13));
    // early is alone in its record, so cycle 1 needs no confirming frame; the pair in cycle 2
    // does, hence frames 14 and 15.
    early.MarkDone();
    EXPECT_FALSE(waiting.IsSettled(14)) << "its own record of two must be confirmed";
    EXPECT_TRUE(waiting.IsSettled(15));
}

TEST_F(CycleTicketTest, RecordsStaySortedAndGoWithTheirLastTicket) {
    R().base = 20;
    CycleTicket t20, t18, t19;
    t20.Register(20);
    t18.Register(18);
    t19.Register(19);
    EXPECT_EQ(Cycles(), (std::vector<uint32_t>{18, 19, 20}));
    t19.Release();
    EXPECT_EQ(Cycles(), (std::vector<uint32_t>{18, 20}));
    EXPECT_EQ(t19.number, -1);
    EXPECT_EQ(t19.cycle, 0u);
    EXPECT_TRUE(t19.IsSettled(1)) << "released tickets count as settled";
    ReleaseCycleTicket(&t18);
    ReleaseCycleTicket(&t20);
    EXPECT_TRUE(Cycles().empty());
}

TEST_F(CycleTicketTest, AdvanceKeepsRecordsWhileTheOldestIsComplete) {
    CycleTicket done, pending;
    done.Register(R().base);
    done.MarkDone();
    Advance();
    pending.Register(R().base);
    // Base ends at 22, 20 past the unfinished cycle 2, whose record stays because the complete
    // cycle 1 comes before it.
    for (int i = 0; i < 20; ++i) Advance();
    EXPECT_EQ(Cycles(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(CycleTicketTest, AStaleRecordStopsHoldingBackLaterCycles) {
    CycleTicket first, stuck, later;
    first.Register(R().base);
    first.MarkDone();
    Advance();
    EXPECT_TRUE(first.IsSettled(1));
    EXPECT_EQ(R().settledCycle, 2u);
    // Cycle 1's record goes here, which leaves the unfinished cycle 3 as the oldest record once it
    // is registered.
    first.Release();
    Advance();
    stuck.Register(R().base);  // cycle 3, never done
    Advance();
    later.Register(R().base);  // cycle 4
    later.MarkDone();
    while (R().base < 19) Advance();
    EXPECT_EQ(Cycles(), (std::vector<uint32_t>{3, 4})) << "base 19 is not yet 16 past cycle 3";
    EXPECT_FALSE(later.IsSettled(30)) << "held back by cycle 3";
    Advance();
    EXPECT_EQ(Cycles(), (std::vector<uint32_t>{4})) << "cycle 3 was dropped as stale";
    EXPECT_TRUE(later.IsSettled(31));
    stuck.MarkDone();  // re-makes an empty record, which its release drops again
    EXPECT_EQ(Cycles(), (std::vector<uint32_t>{3, 4}));
    stuck.Release();
    EXPECT_EQ(Cycles(), (std::vector<uint32_t>{4}));
}

TEST_F(CycleTicketTest, LeavingTheGameDropsEverything) {
    CycleTicket ticket;
    ticket.Register(R().base);
    ticket.MarkDone();
    Advance();
    EXPECT_TRUE(ticket.IsSettled(3));
    EXPECT_NE(R().settledCycle, 0u);
    // Leaving drops the records although the ticket has not been released.
    R().OnStateChanged(client_state::kInGame, client_state::kLoginScreen);
    EXPECT_TRUE(Cycles().empty());
    EXPECT_EQ(R().base, 0u);
    EXPECT_EQ(R().settledCycle, 0u);
    R().OnStateChanged(client_state::kLoginScreen, client_state::kInGame);
    EXPECT_EQ(R().base, 1u);
}

TEST_F(CycleTicketTest, ManyTicketsOutgrowTheArenas) {
    // Past 16 entries a record and past 32 records the registry go to the heap.
    std::vector<CycleTicket> tickets(40 * 20);
    // Base 65 makes 61 the oldest accepted cycle, since 61 + 4 = 65. The loops fill cycles 61 to
    // 100, so cycles ahead of the base get records too.
    R().base = 65;
    for (uint32_t c = 0; c < 40; ++c)
        for (uint32_t i = 0; i < 20; ++i) tickets[c * 20 + i].Register(61 + c);
    EXPECT_EQ(R().RecordCount(), 40u);
    EXPECT_EQ(R().GetCycle(70).Count(), 20u);
    for (CycleTicket& t : tickets) t.Release();
    EXPECT_EQ(R().RecordCount(), 0u);
}

// A plain TEST, so the fixture installs no registry; Register and Release both have to cope with a
// null instance.
TEST(CycleTicketNoRegistryTest, RegisterIsANoOpWithoutARegistry) {
    CycleTicketRegistry::SetInstance(nullptr);
    CycleTicket ticket;
    ticket.Register(5);
    EXPECT_EQ(ticket.number, -1);
    EXPECT_TRUE(ticket.IsSettled(1));
    ticket.Release();
}

}  // namespace
}  // namespace kel
