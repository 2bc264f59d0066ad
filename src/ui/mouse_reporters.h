// The click and movement reporters: they turn the player's mouse paths and
// clicks into the game server's report packets. Each codes the samples of
// its ring as one delta-coded path (5 for the window, 97 for the game view)
// and then sends one waiting click (72 for the window, 45 for the game
// view), with the time since its last click report. The input event
// reporter of the game link drives them. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kel {

struct MouseRecord {
    float x = 0, y = 0;
    uint64_t timeMs = 0;
    int32_t button = 0;  // clicks; for moves non-zero marks a press
    uint8_t flag = 0;
};

class MouseReporter {
public:
    static constexpr int32_t kRingSlots = 200;
    using Sender = std::function<void(int32_t opcode, const std::vector<uint8_t>& payload)>;

    explicit MouseReporter(Sender send) : send_(std::move(send)) {}
    virtual ~MouseReporter() = default;

    // A record waits, or the last batch is more than 2000 ms old.
    virtual bool IsDue(uint64_t nowMs) const = 0;
    // The oldest waiting record as one packet.
    virtual void SendNext() = 0;
    virtual int32_t BatchKind() const = 0;
    virtual bool IsClickReporter() const = 0;
    // The next free slot of the 200-slot ring of path samples; null when it is full.
    MouseRecord* NextFreeRecord();
    virtual void WriteRecordByte(std::vector<uint8_t>&, const MouseRecord&) const {}
    // What each path sample carries after its coded move.
    virtual int32_t ExtraBytesPerSample() const { return 0; }
    // When due, the waiting path samples as one packet of BatchKind (at
    // most one a call: a full packet leaves the rest for the next), then
    // the waiting click as SendNext sends it.
    void SendPath(uint64_t nowMs);

    // The time of the last coded path sample: a path goes out at least
    // every 2000 ms while the pointer moves.
    uint64_t lastBatchMs = 0;
    uint64_t lastReportMs = 0;  // 0: no report yet
    // Where the last coded sample was; a sample at the same point is left out.
    int32_t lastX = kNoPoint, lastY = kNoPoint;

protected:
    static constexpr int32_t kNoPoint = -2;
    // The path coordinate of a position: -1 off the window's top or left, at most 65534.
    static int32_t PathCoordinate(float v);
    // Takes the oldest path sample off the ring; false when none waits.
    bool NextSample(MouseRecord& out);
    // The delta since the last report, capped, and the report time moved on.
    int32_t TakeDelta(uint64_t timeMs, int32_t cap);
    static uint16_t Clamp16(float v);

    Sender send_;
    MouseRecord ring_[kRingSlots];
    int32_t ringWrite_ = 0, ringRead_ = 0;
};

class MouseClickReporter final : public MouseReporter {
public:
    static constexpr int32_t kClickSlots = 10;
    using MouseReporter::MouseReporter;

    // A click as the input state saw it.
    void AddClick(const MouseRecord& click);
    bool IsDue(uint64_t nowMs) const override;
    void SendNext() override;
    int32_t BatchKind() const override { return 5; }
    bool IsClickReporter() const override { return true; }
    void WriteRecordByte(std::vector<uint8_t>& out, const MouseRecord& r) const override {
        out.push_back(r.flag);
    }
    int32_t ExtraBytesPerSample() const override { return 1; }

private:
    MouseRecord clicks_[kClickSlots];
    int32_t write_ = 0, read_ = 0;
};

class MouseMoveReporter final : public MouseReporter {
public:
    using MouseReporter::MouseReporter;

    // The input state's click ring, read in place: SendNext reports the
    // click at its read index, which the ring's owner advances.
    void AttachRing(const MouseRecord* ring, const int32_t* read, const int32_t* write, int32_t slots) {
        moves_ = ring;
        read_ = read;
        write_ = write;
        slots_ = slots;
    }
    bool IsDue(uint64_t nowMs) const override;
    // Leaves the ring's read index where it is: its owner moves it.
    void SendNext() override;
    int32_t BatchKind() const override { return 97; }
    bool IsClickReporter() const override { return false; }

private:
    const MouseRecord* moves_ = nullptr;
    const int32_t* read_ = nullptr;
    const int32_t* write_ = nullptr;
    int32_t slots_ = 0;
};

}  // namespace kel
