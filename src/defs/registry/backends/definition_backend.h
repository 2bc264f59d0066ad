// The store behind one definition type's list: it loads the type's
// definitions from the cache and hands them out by id. Three kinds exist:
// LruBackend (1, fetch and decode on first use within a capacity),
// PagedBackend (2, every group in memory first, decode on demand) and
// ArrayBackend (3, every id decoded up front).
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"

namespace kel {

class DefinitionArchive;
class DefinitionOwner;

// Main thread only; no lock. Handles copied out of Get have atomic counts and
// may go anywhere; the address Get returns is valid until that entry leaves.
class DefinitionBackend {
public:
    DefinitionBackend(DefinitionOwner* owner, DefinitionArchive* archive) : owner_(owner), archive_(archive) {}
    virtual ~DefinitionBackend() = default;
    DefinitionBackend(const DefinitionBackend&) = delete;
    DefinitionBackend& operator=(const DefinitionBackend&) = delete;

    // One step of the back-end's own loading: ready once Get can answer.
    virtual LoadStatus LoadStep() = 0;
    // Drops every definition the back-end keeps (one use each).
    virtual void Clear() = 0;
    // Drops definitions that only the back-end holds; which is the kind's.
    virtual void Trim(uint32_t maxAge) = 0;
    virtual void SetCapacity(uint32_t capacity) = 0;
    virtual bool IsLoaded() const = 0;
    // Loading items done so far (groups and files, or ids).
    virtual int32_t LoadedCount() const = 0;
    // The definition of `id`: never null; the back-end's own handle with
    // ready, or the type's empty handle with not yet or failed. A null
    // status pointer is allowed.
    virtual const SharedRef<Definition>* Get(int32_t id, LoadStatus* status) = 0;
    // A definition of `id` the back-end does not keep, or an empty handle.
    virtual SharedRef<Definition> LoadUncached(int32_t id) = 0;

    DefinitionOwner* Owner() const { return owner_; }
    DefinitionArchive* Archive() const { return archive_; }

protected:
    static void Put(LoadStatus* slot, LoadStatus status) {
        if (slot != nullptr) *slot = status;
    }

    DefinitionOwner* owner_;
    DefinitionArchive* archive_;
};

// The back-end kinds of the registry's kind table.
enum class BackendKind : int32_t { kNone = 0, kLru = 1, kPaged = 2, kArray = 3 };

}  // namespace kel
