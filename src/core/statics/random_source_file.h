// The descriptor of the system's random device, opened at start-up and kept
// for the whole run; the per-thread generators of the login code read their
// seed words from it. Destroying the object closes the descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/inline_string.h"

namespace kel {

// Opened on the main thread at start-up; afterwards any thread may read
// through it (each read is one system call on the shared descriptor).
class RandomSourceFile {
public:
    RandomSourceFile() = default;
    RandomSourceFile(const RandomSourceFile&) = delete;
    RandomSourceFile& operator=(const RandomSourceFile&) = delete;
    virtual ~RandomSourceFile();

    // Opens `path` read-only, closing a descriptor held before; false when it
    // cannot be opened, and the descriptor is then -1.
    bool Open(const char* path);
    // Closes the descriptor unless it is -1, and sets it to -1.
    void Close();

    // Reads up to `size` bytes; the count read (0 when closed or failing).
    // Callers that get fewer bytes than they asked for take another source.
    size_t Read(void* out, size_t size) const;

    int32_t Descriptor() const { return descriptor_; }
    const InlineString<260>& Path() const { return path_; }

private:
    int32_t descriptor_ = -1;
    InlineString<260> path_;
};

}  // namespace kel
