// The click and movement reporters: they turn the player's mouse clicks and
// positions into the game server's small report packets (72 for a click,
// 45 for a move), with the time since the last report in each. The input
// event reporter of the game link drives them.
// Main thread only.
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
    // The next free slot of the 200-slot ring; null when it is full.
    MouseRecord* NextFreeRecord();
    virtual void WriteRecordByte(std::vector<uint8_t>&, const MouseRecord&) const {}

    uint64_t lastBatchMs = 0;
    uint64_t lastReportMs = 0;  // 0: no report yet

protected:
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

private:
    MouseRecord clicks_[kClickSlots];
    int32_t write_ = 0, read_ = 0;
};

class MouseMoveReporter final : public MouseReporter {
public:
    using MouseReporter::MouseReporter;

    // The input state's movement ring, read in place.
    void AttachRing(const MouseRecord* ring, const int32_t* read, const int32_t* write, int32_t slots) {
        moves_ = ring;
        read_ = read;
        write_ = write;
        slots_ = slots;
    }
    bool IsDue(uint64_t nowMs) const override;
    // Leaves the ring's read index where it is: the driver moves it.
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
