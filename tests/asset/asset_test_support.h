// A resource type of the tests' own: its poll step, its job's run and its
// finish step do what the test scripts, and every object counts where it was
// made and destroyed, so a test sees each reference released once and on
// which thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "asset/asset_job.h"
#include "asset/asset_manager.h"
#include "asset/asset_resource.h"
#include "core/memory/main_thread_id.h"
#include "core/memory/shared_block.h"

namespace kel::testing {

// A gate a job waits at until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        wake_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
};

// What the probes of one test share; counters are touched by workers too.
struct ProbeScript {
    std::function<LoadStatus()> poll = [] { return LoadStatus::kReady; };
    // The job's run; it may set a result through the job.
    std::function<LoadStatus(class ProbeJob&)> run;
    std::atomic<int> jobsMade{0};
    std::atomic<int> jobsDestroyed{0};
    std::atomic<int> jobsDestroyedOffMain{0};
    std::atomic<int> resourcesDestroyed{0};
    std::atomic<int> runs{0};
    std::atomic<int> runsOffWorkers{0};
    std::atomic<int> finishes{0};
    std::atomic<int> finishesOffMain{0};
};

struct ProbeRecord {
    int value = 0;
};

inline bool OnAssetWorker() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name).rfind("AssetWorker-", 0) == 0;
}

class ProbeJob final : public AssetJob {
public:
    explicit ProbeJob(ProbeScript& script) : script_(script) { ++script_.jobsMade; }
    ~ProbeJob() override {
        if (!IsMainThread()) ++script_.jobsDestroyedOffMain;
        ++script_.jobsDestroyed;
    }
    int32_t TypeCode() const override { return 99; }
    LoadStatus Run(void*) override {
        ++script_.runs;
        if (!OnAssetWorker()) ++script_.runsOffWorkers;
        if (script_.run) return script_.run(*this);
        // By default the product is a record holding the input's value + 1.
        auto record = MakeShared<ProbeRecord>();
        record->value = AssetRefCast<ProbeRecord>(Input())->value + 1;
        SetResult(record);
        return LoadStatus::kReady;
    }
    using AssetJob::SetResult;

private:
    ProbeScript& script_;
};

class ProbeResource final : public AssetResource {
public:
    ProbeResource(ProbeScript& script, int32_t priority, int value)
        : AssetResource(99, priority), script_(script) {
        request_ = MakeShared<ProbeRecord>();
        request_->value = value;
    }
    ~ProbeResource() override { ++script_.resourcesDestroyed; }

    LoadStatus Poll(Kx9Client*, DefinitionRegistry*) override {
        LoadStatus status = script_.poll();
        if (status == LoadStatus::kReady && !emptyInput) SetInput(request_);
        return status;
    }
    SharedRef<AssetJob> CreateJob() override { return MakeShared<ProbeJob>(script_); }
    SharedRef<void> Finish(const SharedRef<void>& result) override {
        ++script_.finishes;
        if (!IsMainThread()) ++script_.finishesOffMain;
        return result;
    }
    const void* Data() const override { return &request_; }

    bool emptyInput = false;

private:
    ProbeScript& script_;
    SharedRef<ProbeRecord> request_;
};

inline SharedRef<AssetResource> MakeProbe(ProbeScript& script, int32_t priority, int value = 0) {
    return MakeShared<ProbeResource>(script, priority, value);
}

// Runs the manager's pass until `done` holds or a few seconds went by.
inline bool PassUntil(AssetManager& manager, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        manager.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kel::testing
