// Position values on the value stack: a level and a point in fine world units
// (512 to a tile, y the height), made from and turned back into packed
// coordinates, moved, and read field by field. The readers take the payload
// as it is: an int value reads as a level of that int.
#include <cmath>

#include "core/text/coord_grid.h"
#include "script/instructions/instruction_families.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using namespace instructions;

ScriptValue PositionValue(const AnyValuePosition& p) {
    ScriptValue value;
    value.AssignPosition(p);
    value.SetDescriptor(&ValueTypeDescriptor::Position());
    return value;
}

AnyValuePosition PositionOf(const ScriptValue& value) {
    if (value.TypeNumber() == AnyValueTypeIdPosition()) return value.AsPosition();
    if (value.TypeNumber() == AnyValueTypeIdInt()) return {value.AsInt(), 0.0f, 0.0f, 0.0f};
    return {0, 0.0f, 0.0f, 0.0f};
}

int32_t TruncateCoordinate(float v) {
    if (!(v > -2147483649.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

ScriptStatus* CoordToPosition(ScriptClient&, ScriptState& state) {
    int32_t packed, centre;
    if (!PopInts(state, packed, centre)) return Fail();
    const CoordGrid c = CoordGrid::FromPacked(packed);
    const float k = centre == 1 ? 256.0f : 0.0f;
    const AnyValuePosition p{c.level, static_cast<float>(c.x * 512) + k, 0.0f, static_cast<float>(c.z * 512) + k};
    return state.valueStack.Push(PositionValue(p)) ? ScriptStatus::Next : Fail();
}

ScriptStatus* PositionToCoord(ScriptClient&, ScriptState& state) {
    const ScriptValue* p = PopValues(state, 1);
    if (!p) return Fail();
    const AnyValuePosition at = PositionOf(*p);
    // Truncated toward zero and not masked, so a far point spills into the level bits.
    const uint32_t packed = (static_cast<uint32_t>(at.level) << 28) |
                            (static_cast<uint32_t>(TruncateCoordinate(at.x / 512.0f)) << 14) |
                            static_cast<uint32_t>(TruncateCoordinate(at.z / 512.0f));
    return PushInt(state, static_cast<int32_t>(packed));
}

ScriptStatus* MovePosition(ScriptClient&, ScriptState& state) {
    int32_t dlevel, dx, dy, dz;
    if (!PopInts(state, dlevel, dx, dy, dz)) return Fail();
    ScriptValue* top = state.valueStack.Top();
    if (!top) return Fail();
    const AnyValuePosition p = PositionOf(*top);
    // Re-typed as a position even when nothing moves.
    *top = PositionValue({static_cast<int32_t>(static_cast<uint32_t>(p.level) + static_cast<uint32_t>(dlevel)),
                          p.x + static_cast<float>(dx), p.y + static_cast<float>(dy), p.z + static_cast<float>(dz)});
    return ScriptStatus::Next;
}

template <int32_t (*Field)(const AnyValuePosition& p)>
ScriptStatus* GetField(ScriptClient&, ScriptState& state) {
    const ScriptValue* p = PopValues(state, 1);
    if (!p) return Fail();
    return PushInt(state, Field(PositionOf(*p)));
}

int32_t LevelOf(const AnyValuePosition& p) { return p.level; }
int32_t XOf(const AnyValuePosition& p) { return TruncateCoordinate(p.x); }
int32_t YOf(const AnyValuePosition& p) { return TruncateCoordinate(p.y); }
int32_t ZOf(const AnyValuePosition& p) { return TruncateCoordinate(p.z); }

}  // namespace

void InstallPositionInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(323, CoordToPosition);
    installer.Install(1191, PositionToCoord);
    installer.Install(113, MovePosition);
    installer.Install(1224, GetField<LevelOf>);
    installer.Install(767, GetField<XOf>);
    installer.Install(106, GetField<YOf>);
    installer.Install(1130, GetField<ZOf>);
}

}  // namespace kel
