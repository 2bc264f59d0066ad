// The asset manager against real worker threads: tickets, the bounded pending
// list and its priorities, the outcomes of poll steps and jobs, finishing on
// the main thread, cancellation, jobs that are not ready yet, a failing job,
// and shut-down with work in every state.
#include "asset/asset_manager.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "asset/asset_test_support.h"
#include "core/diag/kel_exception.h"
#include "core/threads_test_support.h"

namespace kel {
namespace {

using testing::Gate;
using testing::MakeProbe;
using testing::PassUntil;
using testing::ProbeJob;
using testing::ProbeRecord;
using testing::ProbeResource;
using testing::ProbeScript;

// Copies the priorities front to back without sorting them, so a comparison with the result checks
// the order the list itself keeps.
std::vector<int32_t> PendingPriorities(AssetManager& manager) {
    std::vector<int32_t> out;
    for (const auto& resource : manager.PendingResources()) out.push_back(resource->Priority());
    return out;
}

// By default a probe's poll step answers that its data has not come, so submitted probes stay
// pending and no job is made for them. Tests that need jobs replace script.poll before the first
// pass.
class AssetManagerTest : public ::testing::Test {
protected:
    AssetManagerTest() {
        script.poll = [] { return LoadStatus::kNotYet; };
    }
    // Declared before the manager and so destroyed after it: probes and jobs refer to the script,
    // and workers may still be using it until the manager's destructor has stopped them.
    ProbeScript script;
    AssetManager manager{nullptr, nullptr};
};

TEST_F(AssetManagerTest, TicketsCountFromZeroAndWrapAfter65535) {
    // The counter is static, shared by all managers and carried over from earlier tests, so a test
    // that expects exact tickets has to set it first.
    AssetManager::SetNextTicket(0);
    auto first = MakeProbe(script, 1);
    auto second = MakeProbe(script, 1);
    // A ticket is given by Submit; until then a resource holds -1.
    EXPECT_EQ(first->Ticket(), -1);
    manager.Submit(first);
    manager.Submit(second);
    EXPECT_EQ(first->Ticket(), 0);
    EXPECT_EQ(second->Ticket(), 1);
    EXPECT_EQ(first->State(), kAssetQueued);

    // Starting at the last value, the first submission takes 65535 and the next one 0. The probe
    // submitted first is still pending with ticket 0 at that point, so two pending resources can
    // carry the same number.
    AssetManager::SetNextTicket(65535);
    auto last = MakeProbe(script, 1);
    auto wrapped = MakeProbe(script, 1);
    manager.Submit(last);
    manager.Submit(wrapped);
    EXPECT_EQ(last->Ticket(), 65535);
    EXPECT_EQ(wrapped->Ticket(), 0);
}

TEST_F(AssetManagerTest, PendingListIsOrderedByPriorityAndKeepsSubmissionOrderAmongEquals) {
    std::vector<SharedRef<AssetResource>> made;
    // The nines come in at positions 1 and 4 and the fives at 0 and 2, with other priorities
    // between them. The list should therefore hold the probes in the order 1, 4, 5, 0, 2, 3.
    for (int32_t priority : {5, 9, 5, 1, 9, 7}) {
        made.push_back(MakeProbe(script, priority));
        manager.Submit(made.back());
    }
    EXPECT_EQ(PendingPriorities(manager), (std::vector<int32_t>{9, 9, 7, 5, 5, 1}));
    auto pending = manager.PendingResources();
    EXPECT_EQ(pending[0].Get(), made[1].Get()) << "equal priorities keep the order they came in";
    EXPECT_EQ(pending[1].Get(), made[4].Get());
    EXPECT_EQ(pending[3].Get(), made[0].Get());
    EXPECT_EQ(pending[4].Get(), made[2].Get());
}

TEST_F(AssetManagerTest, AFullListRefusesTheLeastUrgentAndEvictsForAMoreUrgentOne) {
    // Holding a reference to each probe lets the test ask later which one was evicted. No pass is
    // run here, so entries leave the list only through Submit.
    std::vector<SharedRef<AssetResource>> held;
    for (int i = 0; i < 255; ++i) {
        held.push_back(MakeProbe(script, 10));
        manager.Submit(held.back());
    }
    struct Case {
        int32_t priority;
        bool canSubmit;
    };
    // 255 entries: anything goes.
    for (Case c : {Case{-100, true}, Case{10, true}, Case{11, true}})
        EXPECT_EQ(manager.CanSubmit(c.priority), c.canSubmit) << "255 entries, priority " << c.priority;
    // The 256th entry fills the list. From here on the last entry's priority, 10, is what a
    // newcomer has to beat.
    held.push_back(MakeProbe(script, 10));
    manager.Submit(held.back());
    ASSERT_EQ(manager.PendingCount(), 256u);
    // 256 entries: only strictly above the last entry's priority.
    for (Case c : {Case{-100, false}, Case{9, false}, Case{10, false}, Case{11, true}})
        EXPECT_EQ(manager.CanSubmit(c.priority), c.canSubmit) << "256 entries, priority " << c.priority;

    // Equal to the last entry is not enough: 10 against 10 is refused. Submit reports this only by
    // cancelling the resource, which keeps its created state and gets no ticket, so an owner has
    // to check Cancelled().
    auto refused = MakeProbe(script, 10);
    int32_t ticketBefore = AssetManager::NextTicket();
    manager.Submit(refused);
    EXPECT_TRUE(refused->Cancelled());
    EXPECT_EQ(refused->Ticket(), -1);
    EXPECT_EQ(refused->State(), kAssetCreated);
    EXPECT_EQ(AssetManager::NextTicket(), ticketBefore) << "a refusal takes no ticket";
    EXPECT_EQ(manager.PendingCount(), 256u);

    // 11 beats the last entry's 10, so that entry is cancelled and dropped and the newcomer goes
    // in at the front. The count stays at 256.
    auto urgent = MakeProbe(script, 11);
    manager.Submit(urgent);
    EXPECT_FALSE(urgent->Cancelled());
    EXPECT_EQ(urgent->State(), kAssetQueued);
    EXPECT_EQ(manager.PendingCount(), 256u);
    EXPECT_TRUE(held.back()->Cancelled()) << "the newest of the least urgent is evicted";
    for (size_t i = 0; i + 1 < held.size(); ++i) ASSERT_FALSE(held[i]->Cancelled()) << i;
    EXPECT_EQ(manager.PendingResources().front().Get(), urgent.Get());
    EXPECT_EQ(held.back().UseCount(), 1) << "the evicted entry's reference is dropped";
}

TEST_F(AssetManagerTest, WithoutALimitNothingIsRefused) {
    // A limit of -1 turns the bound off; the 300 entries below would otherwise pass the default of
    // 256.
    manager.SetPendingLimit(-1);
    std::vector<SharedRef<AssetResource>> held;
    for (int i = 0; i < 300; ++i) {
        held.push_back(MakeProbe(script, 1));
        manager.Submit(held.back());
        ASSERT_FALSE(held.back()->Cancelled()) << i;
    }
    EXPECT_EQ(manager.PendingCount(), 300u);
    EXPECT_TRUE(manager.CanSubmit(-5));
}

// Each case is settled by the poll step alone: data that has not come leaves the resource queued,
// while a failure or an empty input ends it with no job made and no final value.
TEST_F(AssetManagerTest, PollOutcomesEndWithoutAJobInTheSamePass) {
    struct Case {
        const char* name;
        LoadStatus status;
        bool emptyInput;
        int32_t state;
        int32_t code;
    };
    const Case cases[] = {
        {"not yet", LoadStatus::kNotYet, false, kAssetQueued, kAssetNoOutcome},
        {"failed", LoadStatus::kFailed, false, kAssetDone, kAssetFailed},
        {"ready, empty input", LoadStatus::kReady, true, kAssetDone, kAssetNothingToDecode},
    };
    for (const Case& c : cases) {
        // A script and manager for each case keep the counts apart. The script is declared first
        // so that it outlives the manager using it.
        ProbeScript local;
        local.poll = [&] { return c.status; };
        AssetManager own(nullptr, nullptr);
        auto resource = MakeShared<ProbeResource>(local, 1, 0);
        // Made directly as a ProbeResource so that emptyInput can be set before the manager sees
        // it.
        resource->emptyInput = c.emptyInput;
        own.Submit(resource);
        own.Update();
        EXPECT_EQ(resource->State(), c.state) << c.name;
        EXPECT_EQ(resource->Code(), c.code) << c.name;
        EXPECT_FALSE(resource->FinalValue()) << c.name;
        EXPECT_EQ(local.jobsMade.load(), 0) << c.name;
        EXPECT_EQ(own.PendingCount(), 1u) << c.name << ": removed by the next pass";
        // A resource that ended in the first pass is still listed after it and goes in this one,
        // taking the count from 1 to 0. The one still waiting for data stays at 1.
        own.Update();
        EXPECT_EQ(own.PendingCount(), c.state == kAssetDone ? 0u : 1u) << c.name;
    }
}

TEST_F(AssetManagerTest, JobsRunOnTheWorkersAndAreFinishedOnTheMainThread) {
    script.poll = [] { return LoadStatus::kReady; };
    std::vector<SharedRef<AssetResource>> held;
    // 200 entries stay below the limit of 256, so none is refused whatever its priority.
    for (int i = 0; i < 200; ++i) {
        held.push_back(MakeProbe(script, i % 7, i));
        manager.Submit(held.back());
    }
    ASSERT_TRUE(PassUntil(manager,
                          [&] {
                              for (auto& r : held)
                                  if (r->State() != kAssetDone) return false;
                              return true;
                          }))
        << "finished " << script.finishes.load() << " of 200";
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(held[i]->Code(), kAssetResult) << i;
        ASSERT_TRUE(held[i]->FinalValue()) << i;
        // Each probe carries its index and comes out one higher, for example 41 as 42, so a result
        // handed to the wrong resource would show.
        EXPECT_EQ(AssetRefCast<ProbeRecord>(held[i]->FinalValue())->value, i + 1) << i;
    }
    EXPECT_EQ(script.runs.load(), 200);
    EXPECT_EQ(script.runsOffWorkers.load(), 0) << "jobs run on the AssetWorker threads only";
    EXPECT_EQ(script.finishes.load(), 200);
    EXPECT_EQ(script.finishesOffMain.load(), 0);
    // A worker puts its pair on the finished list just after the state it
    // set, so the last pairs may reach the main thread a pass later.
    ASSERT_TRUE(PassUntil(manager, [&] { return script.jobsDestroyed.load() == 200; }))
        << script.jobsDestroyed.load() << " jobs dropped";
    EXPECT_EQ(manager.PendingCount(), 0u);
    EXPECT_EQ(manager.FinishedListSize(), 0u);
    EXPECT_EQ(script.jobsDestroyedOffMain.load(), 0) << "the last job references go on the main thread";
}

TEST_F(AssetManagerTest, JobOutcomesSetTheCode) {
    struct Case {
        const char* name;
        LoadStatus status;
        bool result;
        int32_t code;
        // Whether the finishing step is expected to run: it does only for a job that set a result,
        // so being ready is not enough by itself.
        bool finished;
    };
    const Case cases[] = {
        {"ready with a result", LoadStatus::kReady, true, kAssetResult, true},
        {"ready without a result", LoadStatus::kReady, false, kAssetNothingToDecode, false},
        {"failed", LoadStatus::kFailed, false, kAssetFailed, false},
    };
    for (const Case& c : cases) {
        ProbeScript local;
        local.run = [&](ProbeJob& job) {
            if (c.result) job.SetResult(MakeShared<ProbeRecord>());
            return c.status;
        };
        auto resource = MakeProbe(local, 1);
        manager.Submit(resource);
        // Until the job is gone too: it refers to this case's script.
        ASSERT_TRUE(PassUntil(manager, [&] {
            return resource->State() == kAssetDone && local.jobsDestroyed.load() == 1;
        })) << c.name;
        EXPECT_EQ(resource->Code(), c.code) << c.name;
        EXPECT_EQ(static_cast<bool>(resource->FinalValue()), c.finished) << c.name;
        EXPECT_EQ(local.finishes.load(), c.finished ? 1 : 0) << c.name;
        // A done resource can stay on the pending list until the following pass. This pass takes
        // it off before the case's script goes out of scope.
        manager.Update();
    }
}

TEST_F(AssetManagerTest, TheSixWorkersAreNamedByIndex) {
    for (int32_t i = 0; i < AssetManager::kWorkerCount; ++i) {
        // Linux thread names take up to 15 characters and a terminating null, and
        // pthread_getname_np refuses a buffer smaller than 16 bytes.
        char name[16] = {};
        ASSERT_EQ(pthread_getname_np(const_cast<std::thread&>(manager.WorkerThread(i)).native_handle(), name,
                                     sizeof name),
                  0);
        EXPECT_EQ(std::string(name), "AssetWorker-" + std::to_string(i));
    }
}

TEST_F(AssetManagerTest, ANotYetJobWaitsForTheNextPassInsteadOfSpinning) {
    script.poll = [] { return LoadStatus::kReady; };
    std::atomic<bool> ready{false};
    // The job gives up its worker at once while the flag is down, and sets its result on the first
    // attempt after the flag goes up.
    script.run = [&](ProbeJob& job) {
        if (!ready.load()) return LoadStatus::kNotYet;
        job.SetResult(MakeShared<ProbeRecord>());
        return LoadStatus::kReady;
    };
    auto resource = MakeProbe(script, 1);
    manager.Submit(resource);
    manager.Update();
    ASSERT_TRUE(PassUntil(manager, [&] { return script.runs.load() >= 1; }));
    // Each pass above may have handed it out again; wait until it is back
    // in the retry list with nothing left on the work list.
    auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Only waits and makes no pass, since a pass would move the job from the retry list back to
    // the work list. The deadline turns a job that never settles into a failed assertion instead
    // of a hang.
    while ((manager.WorkListSize() != 0 || manager.RetryListSize() != 1) &&
           std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(manager.RetryListSize(), 1u);
    // No pass: the job is not run again however long we wait.
    int runs = script.runs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(script.runs.load(), runs) << "a job that is not ready must not keep a worker busy";
    EXPECT_EQ(resource->State(), kAssetRunning);
    EXPECT_EQ(manager.PendingCount(), 1u);
    // Each pass gives it one more attempt.
    for (int pass = 0; pass < 5; ++pass) {
        // Read before the pass: a worker may run the job before Update has even returned.
        int before = script.runs.load();
        manager.Update();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (script.runs.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The run count rises while the job is still in its step. The pause gives the worker time
        // to put it back in the retry list, where the next pass must find it, and lets an unwanted
        // second attempt show up in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(script.runs.load(), before + 1) << "pass " << pass;
    }
    ready = true;
    ASSERT_TRUE(PassUntil(manager, [&] { return resource->State() == kAssetDone; }));
    EXPECT_EQ(resource->Code(), kAssetResult);
    // The run function refers to a local flag that is destroyed before the fixture's manager, so
    // the test must not end while the job still exists.
    ASSERT_TRUE(PassUntil(manager, [&] { return script.jobsDestroyed.load() == 1; }));
    EXPECT_EQ(script.jobsDestroyedOffMain.load(), 0);
}

TEST_F(AssetManagerTest, AResourceCancelledWhileItsJobRunsIsDroppedOnTheMainThread) {
    script.poll = [] { return LoadStatus::kReady; };
    Gate gate;
    std::atomic<bool> running{false};
    // Raises the flag before blocking, so once the test sees it the job is known to be in the
    // middle of its step on a worker.
    script.run = [&](ProbeJob& job) {
        running = true;
        gate.Wait();
        job.SetResult(MakeShared<ProbeRecord>());
        return LoadStatus::kReady;
    };
    auto resource = MakeProbe(script, 1);
    manager.Submit(resource);
    ASSERT_TRUE(PassUntil(manager, [&] { return running.load(); }));
    resource->Cancel();
    manager.Update();
    EXPECT_EQ(manager.PendingCount(), 0u) << "the pass removes a cancelled resource";
    // Opened only after the pass has removed the resource, so the job sets its result for a
    // resource already cancelled. The result is then thrown away: no finishing step runs and the
    // state never becomes done.
    gate.Open();
    ASSERT_TRUE(PassUntil(manager, [&] { return script.jobsDestroyed.load() == 1; }));
    EXPECT_EQ(script.jobsDestroyedOffMain.load(), 0);
    EXPECT_NE(resource->State(), kAssetDone);
    EXPECT_EQ(script.finishes.load(), 0);
    EXPECT_EQ(resource.UseCount(), 1) << "only the owner's reference is left";
}

TEST_F(AssetManagerTest, ACancelledPairIsNotSteppedByAWorker) {
    script.poll = [] { return LoadStatus::kReady; };
    Gate gate;
    std::atomic<int> blocked{0};
    std::vector<SharedRef<AssetResource>> blockers;
    script.run = [&](ProbeJob&) {
        ++blocked;
        gate.Wait();
        return LoadStatus::kReady;
    };
    // Six jobs hold the six workers, so the seventh waits on the work list.
    for (int i = 0; i < AssetManager::kWorkerCount; ++i) {
        blockers.push_back(MakeProbe(script, 5));
        manager.Submit(blockers.back());
    }
    // All six workers must be blocked before the seventh probe is submitted, or a free one could
    // run its job before the cancellation.
    ASSERT_TRUE(PassUntil(manager, [&] { return blocked.load() == AssetManager::kWorkerCount; }));
    auto queued = MakeProbe(script, 1);
    manager.Submit(queued);
    manager.Update();
    // Dispatched means polled and placed on the work list; the state turns to running only when a
    // worker takes the job up.
    EXPECT_EQ(queued->State(), kAssetDispatched);
    queued->Cancel();
    gate.Open();
    // Seven is the six blockers and the cancelled probe: its job was made by the pass and has to
    // be destroyed as well, though it never ran.
    ASSERT_TRUE(PassUntil(manager, [&] { return script.jobsDestroyed.load() == 7; }));
    EXPECT_EQ(script.runs.load(), AssetManager::kWorkerCount) << "the cancelled pair's job never ran";
    EXPECT_EQ(queued->State(), kAssetDispatched);
}

TEST_F(AssetManagerTest, AJobThatThrowsIsReportedAndTheWorkersGoOn) {
    testing::RecordingErrorReporter reporter;
    script.poll = [] { return LoadStatus::kReady; };
    // The return type is written out because a lambda that only throws would be deduced to return
    // void, not the LoadStatus a run function must give.
    script.run = [](ProbeJob&) -> LoadStatus { throw KelException(__FILE__, __LINE__, "%s", "bad square"); };
    auto thrower = MakeProbe(script, 1);
    manager.Submit(thrower);
    ASSERT_TRUE(
        PassUntil(manager, [&] { return !reporter.Kel().empty() && thrower->State() == kAssetDone; }));
    EXPECT_EQ(reporter.Kel().front(), "bad square");
    EXPECT_EQ(thrower->Code(), kAssetFailed)
        << "a job that threw ends its resource as failed, not in state 4";
    EXPECT_FALSE(thrower->FinalValue());

    // A script of its own, as the first one's run function throws. Twenty jobs are more than there
    // are workers, so at least one worker has to take several.
    ProbeScript healthy;
    healthy.poll = [] { return LoadStatus::kReady; };
    std::vector<SharedRef<AssetResource>> later;
    for (int i = 0; i < 20; ++i) {
        later.push_back(MakeProbe(healthy, 1, i));
        manager.Submit(later.back());
    }
    ASSERT_TRUE(PassUntil(
        manager, [&] { return healthy.finishes.load() == 20 && healthy.jobsDestroyed.load() == 20; }));
}

TEST(AssetManagerShutdown, ReleasesEveryReferenceOnceWithWorkInEveryState) {
    ProbeScript script;
    script.poll = [] { return LoadStatus::kReady; };
    Gate gate;
    std::atomic<int> blocked{0};
    std::atomic<int> notReadyRuns{0};
    // The probe's value picks its fate: 0 to 5 block a worker, higher multiples of three are never
    // ready, and the rest finish. So 6 goes to the retry list while 7 sets a result.
    script.run = [&](ProbeJob& job) {
        int value = AssetRefCast<ProbeRecord>(job.Input())->value;
        if (value < AssetManager::kWorkerCount) {
            ++blocked;
            gate.Wait();
        } else if (value % 3 == 0) {
            ++notReadyRuns;
            return LoadStatus::kNotYet;
        }
        job.SetResult(MakeShared<ProbeRecord>());
        return LoadStatus::kReady;
    };
    {
        auto manager = std::make_unique<AssetManager>(nullptr, nullptr);
        // 320 probes are submitted, above the default limit of 256, and a refused or evicted one
        // would upset the counts at the end.
        manager->SetPendingLimit(-1);
        // Six jobs hold the workers; the rest wait on the work list, in the
        // retry list, or have not been polled yet.
        for (int i = 0; i < AssetManager::kWorkerCount; ++i) manager->Submit(MakeProbe(script, 100, i));
        ASSERT_TRUE(PassUntil(*manager, [&] { return blocked.load() == AssetManager::kWorkerCount; }));
        // These 294 are polled by the single pass below, which makes a job for each; with the six
        // blockers that gives 300 jobs. The twenty submitted after the pass get none.
        for (int i = AssetManager::kWorkerCount; i < 300; ++i) manager->Submit(MakeProbe(script, 50, i));
        manager->Update();
        for (int i = 300; i < 320; ++i) manager->Submit(MakeProbe(script, 10, i));
        // The destructor waits for the running jobs only: opened from outside
        // while it is joining.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.Open();
        });
        auto started = std::chrono::steady_clock::now();
        manager.reset();
        // Joined before the gate goes out of scope, and because destroying a std::thread that is
        // still joinable ends the program.
        opener.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "shut-down hung";
    }
    EXPECT_EQ(script.resourcesDestroyed.load(), 320) << "every resource released, none twice";
    EXPECT_EQ(script.jobsDestroyed.load(), script.jobsMade.load());
    EXPECT_EQ(script.jobsMade.load(), 300) << "the last twenty were never polled";
}

TEST(AssetManagerShutdown, WhatIsStillInFlightEndsAsFailed) {
    ProbeScript waiting;
    waiting.poll = [] { return LoadStatus::kNotYet; };  // its data never comes
    ProbeScript retrying;
    retrying.poll = [] { return LoadStatus::kReady; };
    retrying.run = [](ProbeJob&) { return LoadStatus::kNotYet; };
    // Outlives the manager, so the state and code its shut-down leaves behind can still be read.
    std::vector<SharedRef<AssetResource>> kept;
    {
        AssetManager manager(nullptr, nullptr);
        kept.push_back(MakeProbe(waiting, 10, 1));
        kept.push_back(MakeProbe(retrying, 10, 2));
        for (const auto& r : kept) manager.Submit(r);
        // One job in the retry list means it has been tried and handed back, so the stop finds one
        // resource still queued and the other with a job waiting for its next attempt.
        ASSERT_TRUE(PassUntil(manager, [&] { return manager.RetryListSize() == 1; }));
        for (const auto& r : kept) EXPECT_NE(r->State(), kAssetDone);
    }
    for (const auto& r : kept) {
        EXPECT_EQ(r->State(), kAssetDone) << "an owner polling after the stop hears an answer";
        EXPECT_EQ(r->Code(), kAssetFailed);
    }
}

// With nothing submitted, the workers have no job to return from: the stop itself has to get them
// to end, or the destructor would wait for them forever.
TEST(AssetManagerShutdown, AnIdleManagerEndsAtOnce) {
    auto started = std::chrono::steady_clock::now();
    // A bound against a hang, not a speed figure: each worker makes its
    // block pools first, which takes a while under the sanitizers.
    for (int i = 0; i < 5; ++i) AssetManager manager(nullptr, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace kel
