// A decode task's answer lives in a completion the task owns: whoever ends the
// task, the pool by running it or by dropping it, ends the completion too.
#include "asset/decode_task.h"

#include <exception>
#include <memory>
#include <utility>

#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"
#include "core/threads/thread_pool.h"

namespace kel {

namespace {

// Touched by the one thread that runs or drops the task.
class DecodeCompletion {
public:
    DecodeCompletion() = default;
    DecodeCompletion(const DecodeCompletion&) = delete;
    DecodeCompletion& operator=(const DecodeCompletion&) = delete;
    // Dropped unrun: the waiter hears failed instead of a broken promise.
    ~DecodeCompletion() { Complete(LoadStatus::kFailed); }

    std::future<LoadStatus> Future() { return promise_.get_future(); }
    void Complete(LoadStatus status) {
        if (done_) return;
        done_ = true;
        promise_.set_value(status);
    }

private:
    std::promise<LoadStatus> promise_;
    bool done_ = false;
};

}  // namespace

std::future<LoadStatus> SubmitDecodeTask(ThreadPool& pool, std::function<LoadStatus()> body, const char* name) {
    auto completion = std::make_shared<DecodeCompletion>();
    std::future<LoadStatus> future = completion->Future();
    auto task = [completion, body = std::move(body)] {
        LoadStatus status = LoadStatus::kFailed;
        try {
            status = body();
        } catch (const KelException& e) {
            ReportCaughtFault("decode task", e);
        } catch (const std::exception& e) {
            ReportCaughtFault("decode task", e);
        }
        completion->Complete(status);
    };
    // The pool's own future is not needed: the completion answers, and the
    // pool drops the task (and with it the completion) when it is stopping.
    (void)pool.Submit(std::move(task), name);
    return future;
}

}  // namespace kel
