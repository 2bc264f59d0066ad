// Reading the particle archive's two opcode formats. Every read is bounded:
// a payload cut short by the end of the file is an error naming the opcode.
#include "render/particles/particle_definitions.h"

#include <bit>
#include <utility>

#include "core/diag/kel_exception.h"

namespace kel {
namespace {

// Turns the bytes of one definition file into a record. Each decoder loops over opcode bytes,
// tells the reader which opcode it is in, and pulls that opcode's payload through the reader's
// bounded, big-endian reads. Fields not mentioned in the file keep the values the caller passed
// in, and a repeated opcode overwrites what the earlier one set. An opcode 0 ends the loop at
// once, so bytes after it are ignored; for emitters it also puts the ranges in order.
constexpr float kTurn2048 = std::bit_cast<float>(0x3B490FDBu);   // 2 pi / 2048
constexpr float kTurn16384 = std::bit_cast<float>(0x39C90FDBu);  // 2 pi / 16384
// The effector cone angle counts 2047 units to a turn, not 2048, so a stored 2047 gives a full 2
// pi.
constexpr float kTurn2047 = std::bit_cast<float>(0x3B492900u);   // 2 pi / 2047
constexpr float kVectorScale = std::bit_cast<float>(0x3AD05555u);

// A cursor over bytes it does not own, so the span must outlive it. The cursor never passes the
// end, which keeps the unsigned subtraction in Read from wrapping.
class OpcodeReader {
public:
    OpcodeReader(std::span<const uint8_t> bytes, const char* what) : bytes_(bytes), what_(what) {}
    bool AtEnd() const { return at_ >= bytes_.size(); }
    size_t At() const { return at_; }
    // Called after the opcode byte has been read, so the offset kept for errors is that of the
    // payload: an opcode at byte 0 is reported at offset 1.
    void StartOpcode(int opcode) {
        opcode_ = opcode;
        opcodeAt_ = at_;
    }
    uint32_t Read(size_t n) {
        // Checked before a byte is consumed. With the two bytes 05 01, opcode 5 wants two bytes
        // and one is left, so the error reports 1 more byte needed than the file's 2.
        if (bytes_.size() - at_ < n)
            KEL_THROW("%s: opcode %d at offset %zu needs %zu more bytes than the file's %zu", what_, opcode_,
                      opcodeAt_, n - (bytes_.size() - at_), bytes_.size());
        uint32_t v = 0;
        // Most significant byte first: 01 02 gives 1 * 256 + 2 = 258. The result has 32 bits, so n
        // must not exceed 4.
        for (size_t i = 0; i < n; ++i) v = (v << 8) | bytes_[at_++];
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Read(1)); }
    // The cast brings the sign back: byte 0xFE becomes -2.
    int8_t S8() { return static_cast<int8_t>(Read(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Read(2)); }
    uint32_t U32() { return Read(4); }

private:
    std::span<const uint8_t> bytes_;
    const char* what_;
    size_t at_ = 0;
    size_t opcodeAt_ = 0;
    int opcode_ = -1;
};

void ReadList(OpcodeReader& in, std::vector<uint32_t>& list) {
    const uint8_t n = in.U8();
    // A second list opcode replaces the first list instead of adding to it. A count of 0 leaves
    // the list empty.
    list.clear();
    list.reserve(n);
    for (uint8_t i = 0; i < n; ++i) list.push_back(in.U16());
}

// The leading byte tells whether a second angle follows. When it is 0 only one angle is stored and
// both ends take it, so reading two regardless would swallow the next opcodes.
void ReadSignedAngles(OpcodeReader& in, float& min, float& max) {
    const uint8_t k = in.U8();
    min = DecodeParticleSignedAngle(static_cast<int16_t>(in.U16()));
    max = k == 0 ? min : DecodeParticleSignedAngle(static_cast<int16_t>(in.U16()));
}

template <typename T>
void Order(T& min, T& max) {
    if (min > max) std::swap(min, max);
}

}  // namespace

// Scales to 16384 units a turn, wraps into one turn, then moves the upper half below zero. 1536
// becomes 12288, then -4096, which is -pi/2. Exactly half a turn stays positive: -1024 becomes
// -8192, then 8192, which is pi.
float DecodeParticleSignedAngle(int16_t value) {
    int32_t a = (int32_t{value} * 8) % 16384;
    // The remainder takes the sign of the dividend in C++, so negative input needs a turn added
    // before the half-turn test.
    if (a < 0) a += 16384;
    if (a > 8192) a -= 16384;
    return static_cast<float>(a) * kTurn16384;
}

bool DecodeParticleEmitterDefinition(std::span<const uint8_t> bytes, ParticleEmitterDefinition& d) {
    OpcodeReader in(bytes, "particle emitter definition");
    while (!in.AtEnd()) {
        const int op = in.U8();
        in.StartOpcode(op);
        switch (op) {
            case 0:
                // Ordering waits for the close so that it covers whichever opcode wrote a range
                // last. Opcode 7 with 90 then 30 ends as a lifetime of 30 to 90. A definition that
                // runs out of bytes first keeps its ranges as stored.
                Order(d.rateMin, d.rateMax);
                Order(d.lifetimeMin, d.lifetimeMax);
                Order(d.speedMin, d.speedMax);
                Order(d.sizeMin, d.sizeMax);
                Order(d.angleAMin, d.angleAMax);
                Order(d.angleBMin, d.angleBMax);
                Order(d.rotationMin, d.rotationMax);
                Order(d.spinMin, d.spinMax);
                return true;
            case 1:
                // One read per statement keeps the file order: both A ends, then both B ends. A
                // stored 512 is a quarter turn, pi/2.
                d.angleAMin = in.U16() * kTurn2048;
                d.angleAMax = in.U16() * kTurn2048;
                d.angleBMin = in.U16() * kTurn2048;
                d.angleBMax = in.U16() * kTurn2048;
                break;
            case 2:
                d.value2 = in.U8();
                break;
            case 3:
                d.speedMin = static_cast<int32_t>(in.U32());
                d.speedMax = static_cast<int32_t>(in.U32());
                break;
            case 4:
                d.falloffMode = in.U8();
                d.falloffFactor = in.S8();
                break;
            case 5:
                // One size for both ends, where opcode 31 stores two. If a file has both opcodes,
                // the later one wins.
                d.sizeMin = d.sizeMax = in.U16();
                break;
            case 6:
                d.colourA = in.U32();
                d.colourB = in.U32();
                break;
            case 7:
                d.lifetimeMin = in.U16();
                d.lifetimeMax = in.U16();
                break;
            case 8:
                d.rateMin = in.U16();
                d.rateMax = in.U16();
                break;
            case 9:
                ReadList(in, d.effectorsB);
                break;
            case 10:
                ReadList(in, d.globalForces);
                break;
            case 12:
                d.lowerLevel = in.S8();
                break;
            case 13:
                d.upperLevel = in.S8();
                break;
            case 14:
                d.value14 = in.U16();
                break;
            case 15:
                d.textureId = in.U16();
                break;
            case 16:
                // Only a byte of exactly 1 sets the flag; 0 and 2 both clear it.
                d.flag16a = in.U8() == 1;
                d.value16c = in.U16();
                d.value16d = in.U16();
                d.flag16b = in.U8() == 1;
                break;
            // The payload is read and dropped, so that the next opcode starts at the right byte.
            case 17:
                (void)in.U16();
                break;
            case 18:
                d.finalColour = static_cast<int32_t>(in.U32());
                break;
            case 19:
                d.rotationSteps = in.U8();
                break;
            case 20:
                d.colourTime = in.U8();
                break;
            case 21:
                d.alphaTime = in.U8();
                break;
            case 22:
                d.targetSpeed = static_cast<int32_t>(in.U32());
                break;
            case 23:
                d.targetTime = in.U8();
                break;
            case 24:
                // Flag opcodes have no payload: their presence alone flips the field away from its
                // default.
                d.correlatedColour = false;
                break;
            case 25:
                ReadList(in, d.effectorsA);
                break;
            case 26:
                d.flag26 = false;
                break;
            case 27:
                d.finalSize = in.U16();
                break;
            case 28:
                d.sizeTime = in.U8();
                break;
            case 29:
                ReadSignedAngles(in, d.spinMin, d.spinMax);
                break;
            case 31:
                d.sizeMin = in.U16();
                d.sizeMax = in.U16();
                break;
            case 32:
                d.flag32 = false;
                break;
            case 33:
                d.flag33 = true;
                break;
            case 34:
                d.flag34 = false;
                break;
            case 35:
                ReadSignedAngles(in, d.rotationMin, d.rotationMax);
                break;
            case 36:
                d.flag36 = true;
                break;
            // Nothing is skipped here. An opcode with a payload needs its own case even if its
            // value is unused, or its payload bytes would be taken for opcodes.
            default:
                break;  // 11, 30 and unknown opcodes carry nothing
        }
    }
    return false;
}

bool DecodeParticleEffectorDefinition(std::span<const uint8_t> bytes, ParticleEffectorDefinition& d) {
    OpcodeReader in(bytes, "particle effector definition");
    while (!in.AtEnd()) {
        const int op = in.U8();
        in.StartOpcode(op);
        switch (op) {
            case 0:
                return true;
            case 1:
                d.coneAngle = in.U16() * kTurn2047;
                break;
            case 2:
                d.value2 = in.U8();
                break;
            // The three components are read into locals in file order, and the braces keep those
            // locals from being jumped over by later cases. The second component changes sign: a
            // stored positive y gives a negative direction[1].
            case 3: {
                const auto x = static_cast<int32_t>(in.U32());
                const auto y = static_cast<int32_t>(in.U32());
                const auto z = static_cast<int32_t>(in.U32());
                d.direction[0] = static_cast<float>(x) * kVectorScale;
                d.direction[1] = -(static_cast<float>(y) * kVectorScale);
                d.direction[2] = static_cast<float>(z) * kVectorScale;
                break;
            }
            case 4:
                d.falloff = in.U8();
                d.factor = in.U32();
                break;
            case 6:
                d.value6 = in.U8();
                break;
            case 8:
                d.mode = 1;
                break;
            case 9:
                d.kind = 1;
                break;
            case 10:
                d.invert = true;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace kel
