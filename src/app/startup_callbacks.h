// The small callables the start-up hands to other subsystems: the audio
// device recovery, the sprite frame lookup, the reactions to the DrawDistance
// and Texturing settings and the input event recorders of the game link's
// input report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/input_handler_set.h"

namespace kel {

class ArchiveTable;
class AudioSystem;
class BackgroundDownload;
class MyrApp;
class Renderer;
class SpriteStore;
struct SpriteFrame;

// Reopens or starts the audio when its output has no device or the device
// closed. Always true: the event is consumed.
bool RecoverAudioDevice(AudioSystem* audio);

// Copies frame `frameIndex` of sprite `spriteId` into `out` and gives true;
// false leaves `out` as it was. A null store has no sprites.
bool LookupSpriteFrame(SpriteStore* store, SpriteFrame& out, int32_t spriteId, int32_t frameIndex);

// The draw-distance level a DrawDistance value selects (0, 1, 2, 3 give 0, 1,
// 2, 4); -1 for any other value.
int32_t DrawDistanceLevelFor(int32_t value);
// The process-wide draw-distance level; 1 until a value sets it. Main thread.
int32_t CurrentDrawDistanceLevel();
void ResetDrawDistanceLevel();
// The DrawDistance reaction: the level and the renderer's distance. A value
// that selects no level changes nothing.
void ApplyDrawDistance(Renderer* renderer, int32_t value);
// The Texturing reaction: which texture archives the background download
// takes (54 for 2, 52 and 55 for 1, none otherwise); then the download starts
// over so it walks the new choice.
void ApplyTexturing(ArchiveTable* table, BackgroundDownload* download, int32_t value);

// One recorded input event.
struct RecordedInputEvent {
    int32_t marker = 0;
    float a = 0.0f;
    float b = 0.0f;
    uint64_t timeMs = 0;
    int32_t c = 0;
    int32_t d = 0;
};

// A ring of recorded input events: a full ring drops its oldest unsent entry.
// Main thread only.
template <size_t N>
class InputEventRing {
public:
    static_assert(N >= 2);
    static constexpr size_t kCapacity = N;

    // With `setMarker` the entry takes the event's marker, else the slot's
    // marker stays as it was.
    void Write(const RecordedInputEvent& event, bool setMarker) {
        RecordedInputEvent& slot = entries_[write_];
        const int32_t kept = slot.marker;
        slot = event;
        if (!setMarker) slot.marker = kept;
        write_ = (write_ + 1) % N;
        if (write_ == oldestUnsent_) oldestUnsent_ = (oldestUnsent_ + 1) % N;
    }
    size_t WritePosition() const { return write_; }
    size_t OldestUnsent() const { return oldestUnsent_; }
    // Hands every unsent entry, oldest first, to `take`, then counts them sent.
    template <typename Take>
    void TakeUnsent(Take take) {
        for (; oldestUnsent_ != write_; oldestUnsent_ = (oldestUnsent_ + 1) % N) take(entries_[oldestUnsent_]);
    }
    const RecordedInputEvent& At(size_t i) const { return entries_[i]; }

private:
    std::array<RecordedInputEvent, N> entries_{};
    size_t write_ = 0;
    size_t oldestUnsent_ = 0;
};

// The two recorders the game link's input report takes the window's pointer
// path from: the short one records clicks (x, y, button, 0), the long one
// moves (x, y, 0, 0), in window points. Main thread only.
class InputEventRecorders {
public:
    InputEventRecorders();
    InputEventRecorders(const InputEventRecorders&) = delete;
    InputEventRecorders& operator=(const InputEventRecorders&) = delete;

    // True while the game link is up (its connection in state 2); empty
    // records nothing, as before the game link exists.
    std::function<bool()> linkReady;
    // The frame clock's milliseconds; empty takes the process-wide clock.
    std::function<uint64_t()> now;

    InputEventRing<10> shortRing;
    InputEventRing<200> longRing;
    // What the fallback handler's two record sets call.
    SubscriberSet<int32_t, int32_t, int32_t, int32_t>::Callable recordShort;
    SubscriberSet<int32_t, int32_t, int32_t, int32_t>::Callable recordLong;

private:
    bool Record(bool isLong, int32_t a, int32_t b, int32_t c, int32_t d);
};

// What the start-up installs, held by the application. Main thread only.
class StartupCallbacks {
public:
    explicit StartupCallbacks(MyrApp& app);
    StartupCallbacks(const StartupCallbacks&) = delete;
    StartupCallbacks& operator=(const StartupCallbacks&) = delete;

    // RecoverAudioDevice on the application's audio system.
    SubscriberSet<>::Callable recoverAudio;
    InputEventRecorders recorders;

private:
    MyrApp& app_;
};

// Makes the application's callbacks (once) and adds them to the sets of its
// fallback input handler.
void InstallStartupCallbacks(MyrApp& app);
// Binds the DrawDistance and Texturing listeners of the graphics settings.
void BindSettingsListeners(MyrApp& app);
// Takes the callables out of the fallback handler's sets and deletes them;
// nothing when none were installed.
void UninstallStartupCallbacks(MyrApp& app);

}  // namespace kel
