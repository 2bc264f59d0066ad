// The shared list of buffers one sound's voices read: one buffer of decoded
// PCM for an ordinary sound, one buffer of encoded bytes per segment for a
// streamed one, appended on the main thread while the mixer may be reading.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "audio/audio_buffer.h"
#include "core/memory/shared_ref.h"

namespace kel {

// Any thread; the lock guards the list, not the buffers' samples.
class SoundData {
public:
    void Append(const SharedRef<AudioBuffer>& buffer) {
        std::lock_guard<std::mutex> lock(mutex_);
        buffers_.push_back(buffer);
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return buffers_.size();
    }
    // Empty past the end.
    SharedRef<AudioBuffer> At(size_t i) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return i < buffers_.size() ? buffers_[i] : SharedRef<AudioBuffer>();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        buffers_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<SharedRef<AudioBuffer>> buffers_;
};

}  // namespace kel
