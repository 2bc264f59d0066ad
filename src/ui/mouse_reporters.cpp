// The mouse path and click report packets.
#include "ui/mouse_reporters.h"

#include <algorithm>
#include <cmath>

namespace kel {

// Turns recorded mouse positions and clicks into report packets. Samples wait in a ring whose slot
// counts as written as soon as it is handed out, so the caller fills it before the next read; one
// slot stays empty, so equal positions mean nothing waits, and a full ring gives null. SendPath
// packs waiting samples into one packet when due, then calls SendNext, where the click and move
// reporters each send one record. Position and time of the last packed sample carry over to the
// next packet as the base of its deltas.
MouseRecord* MouseReporter::NextFreeRecord() {
    const int32_t next = ringWrite_ + 1 == kRingSlots ? 0 : ringWrite_ + 1;
    if (next == ringRead_) return nullptr;
    MouseRecord* slot = &ring_[ringWrite_];
    ringWrite_ = next;
    return slot;
}

bool MouseReporter::NextSample(MouseRecord& out) {
    if (ringRead_ == ringWrite_) return false;
    out = ring_[ringRead_];
    ringRead_ = ringRead_ + 1 == kRingSlots ? 0 : ringRead_ + 1;
    return true;
}

// 100.9 becomes 100, and -0.5 becomes -1, the off-window mark.
int32_t MouseReporter::PathCoordinate(float v) {
    if (v < 0.0f) return -1;
    return static_cast<int32_t>(std::min(std::trunc(v), 65534.0f));
}

namespace {

void PutU16(std::vector<uint8_t>& p, uint32_t v) {
    p.push_back(static_cast<uint8_t>(v >> 8));
    p.push_back(static_cast<uint8_t>(v));
}

// A point the server takes as it is; off the window is one marker.
void PutAbsolute(std::vector<uint8_t>& p, int32_t x, int32_t y) {
    const uint32_t v =
        x == -1 || y == -1 ? 0x80000000u : static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
    PutU16(p, v >> 16);
    PutU16(p, v & 0xFFFF);
}

// The length byte of the packet counts up to 255.
constexpr size_t kPathRoom = 246;
constexpr int64_t kTickMs = 20;

}  // namespace

void MouseReporter::SendPath(uint64_t nowMs) {
    if (IsDue(nowMs)) {
        // Two bytes up front: the sub-tick milliseconds spread over the samples.
        std::vector<uint8_t> p;
        int32_t count = 0;
        int64_t remainder = 0;
        MouseRecord s;
        while (NextSample(s)) {
            const int32_t x = PathCoordinate(s.x), y = PathCoordinate(s.y);
            // The clock is left alone too, so the next moved sample's time covers the whole pause.
            if (x == lastX && y == lastY) continue;
            if (count == 0) {
                p.assign(2, 0);
            } else if (p.size() >= kPathRoom - static_cast<size_t>(ExtraBytesPerSample())) {
                break;  // this sample is dropped with the full packet
            }
            ++count;
            // A sample older than the last one counts as no time; 47 ms gives 2 ticks and 7 ms
            // left over.
            const int64_t dt = std::max<int64_t>(0, static_cast<int64_t>(s.timeMs - lastBatchMs));
            const int64_t ticks = dt / kTickMs;
            remainder += dt % kTickMs;
            const int32_t dx = x - lastX, dy = y - lastY;
            if (lastBatchMs == 0) {
                PutU16(p, 0xFFFF);
                PutAbsolute(p, x, y);
            } else if (ticks <= 7 && dx >= -32 && dx <= 31 && dy >= -32 && dy <= 31) {
                // Two bytes with the top bit clear: 2 ticks, dx 5 and dy -3 give 0x2000 | 37 << 6
                // | 29 = 0x295D.
                PutU16(p, static_cast<uint32_t>(ticks << 12 | (dx + 32) << 6 | (dy + 32)));
            } else if (ticks < 32 && dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127) {
                p.push_back(static_cast<uint8_t>(ticks + 128));
                PutU16(p, static_cast<uint32_t>((dx + 128) << 8 | (dy + 128)));
            } else if (ticks < 32) {
                // First bytes 192 to 223, apart from the 128 to 159 of the form above, tell a
                // reader that a full point follows.
                p.push_back(static_cast<uint8_t>(ticks + 192));
                PutAbsolute(p, x, y);
            } else {
                PutU16(p, static_cast<uint32_t>(0xE000 | (ticks & 0x1FFF)));
                PutAbsolute(p, x, y);
            }
            lastX = x;
            lastY = y;
            lastBatchMs = s.timeMs;
            WriteRecordByte(p, s);
        }
        if (count > 0) {
            // 23 ms left over from 4 samples go out as 5 and 3, since 5 * 4 + 3 = 23.
            p[0] = static_cast<uint8_t>(remainder / count);
            p[1] = static_cast<uint8_t>(remainder % count);
            send_(BatchKind(), p);
        }
    }
    SendNext();
}

// The report time moves even when the result is capped, so time over the cap is not carried on.
int32_t MouseReporter::TakeDelta(uint64_t timeMs, int32_t cap) {
    const uint64_t d = timeMs >= lastReportMs ? timeMs - lastReportMs : 0;
    lastReportMs = timeMs;
    return static_cast<int32_t>(std::min<uint64_t>(d, static_cast<uint64_t>(cap)));
}

// Written as a negated test so that NaN gives 0 as well.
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
    // Read before TakeDelta, which sets lastReportMs.
    const bool first = lastReportMs == 0;
    const int32_t d = TakeDelta(r.timeMs, 0xFFFF);
    std::vector<uint8_t> p;
    p.push_back(static_cast<uint8_t>(r.button * 2 | (r.flag & 1)));
    // The first click sends the bytes a delta of 0xFFFF would give; 300 ms gives 0xAC and 0x01.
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
    // Button flag on top of 15 bits of time: 300 ms with a button is 0x812C.
    const uint16_t tail = static_cast<uint16_t>((r.button != 0 ? 0x8000 : 0) | (d & 0x7FFF));
    send_(45, {static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y), static_cast<uint8_t>(x >> 8),
               static_cast<uint8_t>(x), static_cast<uint8_t>(tail >> 8), static_cast<uint8_t>(tail)});
}

}  // namespace kel
