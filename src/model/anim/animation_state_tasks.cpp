// Live poses as tasks of the general thread pool. The task owns its
// completion: a task the pool drops while stopping answers "not computed"
// instead of leaving its waiter blocked, so shut-down never hangs on a pose.
#include <exception>
#include <memory>

#include "core/threads/thread_pool.h"
#include "model/anim/animation_state.h"

namespace kel {

namespace {

// Touched by the one thread that runs or drops the task.
class PoseCompletion {
public:
    PoseCompletion() = default;
    PoseCompletion(const PoseCompletion&) = delete;
    PoseCompletion& operator=(const PoseCompletion&) = delete;
    ~PoseCompletion() {
        if (!done_) promise_.set_value(false);
    }

    std::future<bool> Future() { return promise_.get_future(); }
    void Succeed() {
        done_ = true;
        promise_.set_value(true);
    }
    void Fail(std::exception_ptr error) {
        done_ = true;
        promise_.set_exception(std::move(error));
    }

private:
    std::promise<bool> promise_;
    bool done_ = false;
};

}  // namespace

void AnimationState::WaitPending() {
    if (!pending.valid()) return;
    // get() leaves the future empty, also when it throws.
    std::future<bool> task = std::move(pending);
    if (!task.get()) poseStale = true;
}

void AnimationState::ComputePoseAsync(int32_t stamp, BonePoints points) {
    ComputePoseAsync(stamp, points, ThreadPool::Instance());
}

void AnimationState::ComputePoseAsync(int32_t stamp, BonePoints points, ThreadPool& pool) {
    requestedStamp = stamp;
    WaitPending();
    // After the wait: a dropped earlier task must not mark the new one stale.
    poseStale = false;
    auto completion = std::make_shared<PoseCompletion>();
    std::future<bool> future = completion->Future();
    auto task = [this, completion, points, stamp] {
        try {
            ComputePose(points, stamp);
            completion->Succeed();
        } catch (...) {
            completion->Fail(std::current_exception());
        }
    };
    (void)pool.Submit(std::move(task), "");
    pending = std::move(future);
}

}  // namespace kel
