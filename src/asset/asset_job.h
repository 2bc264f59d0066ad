// The base of every decode job: what a job decodes (its input) and what it
// made (its result). A job is made on the main thread, run on an asset worker
// and dropped on the main thread again; Run touches only the two references.
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"

namespace kel {

// A handle to the same object as `from`, seen as a `T`; the caller knows the
// type (a job knows its input's record type, a resource its result's).
template <typename T, typename U>
SharedRef<T> AssetRefCast(const SharedRef<U>& from) noexcept {
    ControlBlock* block = from.Block();
    if (block != nullptr) block->AddRef();
    return SharedRef<T>::Adopt(block, static_cast<T*>(from.Get()));
}

// Threads: the main thread makes the job and drops its last reference; one
// asset worker at a time calls SetInput and Run (a job is on the work list at
// most once). The references cross with the {resource, job} pair under the
// manager's work mutex.
class AssetJob {
public:
    AssetJob() = default;
    AssetJob(const AssetJob&) = delete;
    AssetJob& operator=(const AssetJob&) = delete;
    virtual ~AssetJob();

    // The type code of the job, equal to its resource type's.
    virtual int32_t TypeCode() const = 0;
    // Decodes the input on the calling worker; `context` is always null.
    // Ready leaves the product in the result (or nothing, when there is
    // nothing to make); not yet asks for another attempt later.
    virtual LoadStatus Run(void* context) = 0;

    // Keeps a copy of `input`, dropping the one held before.
    void SetInput(const SharedRef<void>& input) { input_ = input; }
    const SharedRef<void>& Input() const { return input_; }
    const SharedRef<void>& Result() const { return result_; }

protected:
    void SetResult(const SharedRef<void>& result) { result_ = result; }

private:
    SharedRef<void> input_;
    SharedRef<void> result_;
};

}  // namespace kel
