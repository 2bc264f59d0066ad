// The click and movement report packets.
#include "ui/mouse_reporters.h"

#include <algorithm>
#include <cmath>

namespace kel {

MouseRecord* MouseReporter::NextFreeRecord() {
    const int32_t next = ringWrite_ + 1 == kRingSlots ? 0 : ringWrite_ + 1;
    if (next == ringRead_) return nullptr;
    MouseRecord* slot = &ring_[ringWrite_];
    ringWrite_ = next;
    return slot;
}

int32_t MouseReporter::TakeDelta(uint64_t timeMs, int32_t cap) {
    const uint64_t d = timeMs >= lastReportMs ? timeMs - lastReportMs : 0;
    lastReportMs = timeMs;
    return static_cast<int32_t>(std::min<uint64_t>(d, static_cast<uint64_t>(cap)));
}

uint16_t MouseReporter::Clamp16(float v) {
    if (!(v > 0.0f)) return 0;
    return static_cast<uint16_t>(std::min(std::trunc(v), 65535.0f));
}

void MouseClickReporter::AddClick(const MouseRecord& click) {
    const int32_t next = write_ + 1 == kClickSlots ? 0 : write_ + 1;
    if (next == read_) return;  // ten waiting: the newest is dropped
    clicks_[write_] = click;
    write_ = next;
}

bool MouseClickReporter::IsDue(uint64_t nowMs) const {
    return read_ != write_ || nowMs - lastBatchMs > 2000;
}

void MouseClickReporter::SendNext() {
    if (read_ == write_) return;
    const MouseRecord& r = clicks_[read_];
    const bool first = lastReportMs == 0;
    const int32_t d = TakeDelta(r.timeMs, 0xFFFF);
    std::vector<uint8_t> p;
    p.push_back(static_cast<uint8_t>(r.button * 2 | (r.flag & 1)));
    p.push_back(first ? 0x7F : static_cast<uint8_t>((d - 128) & 0xFF));
    p.push_back(first ? 0xFF : static_cast<uint8_t>(d >> 8));
    const uint16_t y = Clamp16(r.y), x = Clamp16(r.x);
    p.push_back(static_cast<uint8_t>(y));
    p.push_back(static_cast<uint8_t>(y >> 8));
    p.push_back(static_cast<uint8_t>(x));
    p.push_back(static_cast<uint8_t>(x >> 8));
    send_(72, p);
    read_ = read_ + 1 == kClickSlots ? 0 : read_ + 1;
}

bool MouseMoveReporter::IsDue(uint64_t nowMs) const {
    const bool waiting = moves_ && *read_ != *write_;
    return waiting || nowMs - lastBatchMs > 2000;
}

void MouseMoveReporter::SendNext() {
    if (!moves_ || *read_ == *write_) return;
    const MouseRecord& r = moves_[*read_];
    const bool first = lastReportMs == 0;
    const int32_t d = first ? 0x7FFF : TakeDelta(r.timeMs, 0x7FFF);
    if (first) lastReportMs = r.timeMs;
    const uint16_t y = Clamp16(r.y), x = Clamp16(r.x);
    const uint16_t tail = static_cast<uint16_t>((r.button != 0 ? 0x8000 : 0) | (d & 0x7FFF));
    send_(45, {static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y), static_cast<uint8_t>(x >> 8),
               static_cast<uint8_t>(x), static_cast<uint8_t>(tail >> 8), static_cast<uint8_t>(tail)});
}

}  // namespace kel
