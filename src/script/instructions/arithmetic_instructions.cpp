// Integer arithmetic, bit fields and packed coordinates: int32 values of the
// int stack only, wrapping modulo 2^32. Shift and bit-index arguments use
// their low 5 bits. Every division checks its divisor first, and the one
// quotient an int cannot hold (INT_MIN by -1) is a script error too, so no
// script can raise a floating-point trap.
#include <bit>
#include <climits>

#include "script/instructions/instruction_families.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using namespace instructions;

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

// The mask of bit range lo..hi: 0 for the 32-bit range 0..31.
uint32_t RangeMask(int32_t lo, int32_t hi) { return (1u << ((U(hi) - U(lo) + 1) & 31)) - 1; }

// The result takes the slot of the deepest popped value.
template <int32_t (*Op)(int32_t a, int32_t b)>
ScriptStatus* Binary(ScriptClient&, ScriptState& state) {
    int32_t a, b;
    if (!PopInts(state, a, b)) return Fail();
    return PushInt(state, Op(a, b));
}

template <int32_t (*Op)(int32_t a)>
ScriptStatus* Unary(ScriptClient&, ScriptState& state) {
    int32_t* top = TopInt(state);
    if (!top) return Fail();
    *top = Op(*top);
    return ScriptStatus::Next;
}

int32_t Add(int32_t a, int32_t b) { return S(U(a) + U(b)); }
int32_t Subtract(int32_t a, int32_t b) { return S(U(a) - U(b)); }
int32_t Multiply(int32_t a, int32_t b) { return S(U(a) * U(b)); }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Or(int32_t a, int32_t b) { return a | b; }
int32_t And(int32_t a, int32_t b) { return a & b; }
int32_t SetBit(int32_t a, int32_t n) { return S(U(a) | (1u << (n & 31))); }
int32_t ClearBit(int32_t a, int32_t n) { return S(U(a) & ~(1u << (n & 31))); }
int32_t ToggleBit(int32_t a, int32_t n) { return S(U(a) ^ (1u << (n & 31))); }
int32_t TestBit(int32_t a, int32_t n) { return (U(a) >> (n & 31)) & 1; }
int32_t AddPercent(int32_t a, int32_t p) {
    // The product wraps; the quotient by 100 cannot overflow.
    return S(U(a) + U(Multiply(p, a) / 100));
}

int32_t Abs(int32_t a) { return a < 0 ? S(0u - U(a)) : a; }
int32_t Not(int32_t a) { return ~a; }
int32_t CountBits(int32_t a) { return std::popcount(U(a)); }
int32_t CoordZ(int32_t c) { return c & 0x3fff; }
int32_t CoordX(int32_t c) { return S((U(c) >> 14) & 0x3fff); }
int32_t CoordLevel(int32_t c) { return S(U(c) >> 28); }

// A quotient an int32 can hold: false for a zero divisor and for INT_MIN / -1.
bool Divisible(int32_t a, int32_t b) { return b != 0 && !(a == INT_MIN && b == -1); }

ScriptStatus* DivideInt(ScriptClient&, ScriptState& state) {
    int32_t a, b;
    if (!PopInts(state, a, b) || !Divisible(a, b)) return Fail();
    return PushInt(state, a / b);
}

ScriptStatus* ModuloInt(ScriptClient&, ScriptState& state) {
    int32_t a, b;
    if (!PopInts(state, a, b) || !Divisible(a, b)) return Fail();
    return PushInt(state, a % b);
}

ScriptStatus* MultiplyDivide(ScriptClient&, ScriptState& state) {
    int32_t a, b, c;
    if (!PopInts(state, a, b, c) || b == 0) return Fail();
    // |a * c| stays below 2^62, so the 64-bit quotient never overflows.
    const int64_t r = static_cast<int64_t>(a) * c / b;
    return PushInt(state, S(static_cast<uint32_t>(r)));
}

ScriptStatus* Interpolate(ScriptClient&, ScriptState& state) {
    int32_t y0, y1, x0, x1, x;
    if (!PopInts(state, y0, y1, x0, x1, x)) return Fail();
    const int32_t dx = Subtract(x1, x0);
    const int32_t product = Multiply(Subtract(x, x0), Subtract(y1, y0));
    if (!Divisible(product, dx)) return Fail();
    return PushInt(state, Add(y0, product / dx));
}

ScriptStatus* SetBitRange(ScriptClient&, ScriptState& state) {
    int32_t a, lo, hi;
    if (!PopInts(state, a, lo, hi)) return Fail();
    return PushInt(state, S(U(a) | (RangeMask(lo, hi) << (lo & 31))));
}

ScriptStatus* ClearBitRange(ScriptClient&, ScriptState& state) {
    int32_t a, lo, hi;
    if (!PopInts(state, a, lo, hi)) return Fail();
    return PushInt(state, S(U(a) & ~(RangeMask(lo, hi) << (lo & 31))));
}

ScriptStatus* GetBitField(ScriptClient&, ScriptState& state) {
    int32_t a, lo, hi;
    if (!PopInts(state, a, lo, hi)) return Fail();
    // Index arithmetic wraps too: any pair of ints is a valid range.
    const uint32_t up = U(a) << ((31u - U(hi)) & 31);
    return PushInt(state, S(up >> ((31u - (U(hi) - U(lo))) & 31)));
}

ScriptStatus* SetBitField(ScriptClient&, ScriptState& state) {
    int32_t a, v, lo, hi;
    if (!PopInts(state, a, v, lo, hi)) return Fail();
    const uint32_t mask = RangeMask(lo, hi);
    // A signed minimum: a negative value goes in as it is.
    const int32_t field = Min(S(mask), v);
    const uint32_t shift = U(lo) & 31;
    return PushInt(state, S((U(a) & ~(mask << shift)) | (U(field) << shift)));
}

ScriptStatus* OffsetCoord(ScriptClient&, ScriptState& state) {
    int32_t c, dx, dlevel, dz;
    if (!PopInts(state, c, dx, dlevel, dz)) return Fail();
    // No field is masked: a carry crosses into the next one.
    return PushInt(state, S(U(c) + U(dx) * 16384u + (U(dlevel) << 28) + U(dz)));
}

}  // namespace

void InstallArithmeticInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(1341, Binary<Add>);
    installer.Install(69, Binary<Subtract>);
    installer.Install(67, Binary<Multiply>);
    installer.Install(1060, DivideInt);
    installer.Install(1286, ModuloInt);
    installer.Install(1189, MultiplyDivide);
    installer.Install(845, Interpolate);
    installer.Install(401, Binary<AddPercent>);
    installer.Install(890, Binary<Max>);
    installer.Install(105, Binary<Min>);
    installer.Install(466, Unary<Abs>);
    installer.Install(97, Binary<Or>);
    installer.Install(879, Binary<And>);
    installer.Install(1192, Unary<Not>);
    installer.Install(837, Unary<CountBits>);
    installer.Install(488, Binary<SetBit>);
    installer.Install(920, Binary<ClearBit>);
    installer.Install(1123, Binary<ToggleBit>);
    installer.Install(421, Binary<TestBit>);
    installer.Install(1391, SetBitRange);
    installer.Install(1172, ClearBitRange);
    installer.Install(833, GetBitField);
    installer.Install(35, SetBitField);
    installer.Install(524, Unary<CoordZ>);
    installer.Install(1322, Unary<CoordX>);
    installer.Install(114, Unary<CoordLevel>);
    installer.Install(1319, OffsetCoord);
}

}  // namespace kel
