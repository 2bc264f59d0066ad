// Opcode names and operand widths, kept as plain lists so they can be read
// down against the instruction tables by eye.
#include "script_asm/script_opcodes.h"

#include <array>
#include <charconv>
#include <string>
#include <unordered_map>

namespace kel::scriptasm {
namespace {

// The 38 opcodes with a 4-byte operand (the five with layouts of their own
// among them).
constexpr uint16_t kIntOperandOpcodes[] = {11,  125, 138, 147, 216, 274,  350,  376,  409,  420,  438,  439,  447,
                                           482, 513, 574, 691, 709, 753,  780,  811,  853,  857,  871,
                                           874, 952, 969, 1007, 1066, 1160, 1170, 1206, 1264, 1269, 1304, 1350, 1368,
                                           1406};

// One row of the name list. The pointer refers to a string literal, so it stays valid for the
// whole run and can be handed out without copying.
struct NamedOpcode {
    uint16_t opcode;
    const char* name;
};

// Names must be unique, as must opcodes, for a name to turn into a number and back unchanged. An
// opcode left out of this list still works in text as opN. No name may start with lowercase "op",
// because OpcodeOfName takes that prefix as a number and would not look the name up here.
constexpr NamedOpcode kNames[] = {
    // Strings, arrays, jumps, constants, variables and calls.
    {11, "JoinStrings"},
    {1206, "DefineArray"},
    {482, "ArrayStore"},
    {1269, "ArrayStoreKeep"},
    {1170, "ArrayLoad"},
    {513, "ArrayLoadKeepIndex"},
    {1066, "ArrayLoadIndexOnTop"},
    {709, "Jump"},
    {1264, "PushConstant"},
    {447, "PushVar"},
    {125, "PopVar"},
    {753, "PushVarpbit"},
    {439, "PopVarpbit"},
    {147, "CallScript"},
    // Constants, locals, drops, switch, return and branches.
    {420, "PushIntConstant"},
    {1007, "PushIntLocal"},
    {274, "PopIntLocal"},
    {952, "PushStringLocal"},
    {780, "PopStringLocal"},
    {1160, "PushLongLocal"},
    {874, "PopLongLocal"},
    {1350, "PushLongConstant"},
    {254, "DropInt"},
    {574, "DropLong"},
    {689, "DropString"},
    {438, "Switch"},
    {121, "Return"},
    {216, "BranchIfZero"},
    {853, "BranchIfOne"},
    {1304, "BranchIntGreaterOrEqual"},
    {691, "BranchIntLessOrEqual"},
    {138, "BranchIntGreater"},
    {1368, "BranchIntLess"},
    {350, "BranchIntEqual"},
    {811, "BranchIntNotEqual"},
    {409, "BranchLongGreaterOrEqual"},
    {376, "BranchLongLessOrEqual"},
    {969, "BranchLongGreater"},
    {871, "BranchLongLess"},
    {1406, "BranchLongEqual"},
    {857, "BranchLongNotEqual"},
    // Integer arithmetic, bit fields and packed coordinates.
    {1341, "AddInt"},
    {69, "SubtractInt"},
    {67, "MultiplyInt"},
    {1060, "DivideInt"},
    {1286, "ModuloInt"},
    {1189, "MultiplyDivide"},
    {845, "Interpolate"},
    {401, "AddPercent"},
    {890, "MaxInt"},
    {105, "MinInt"},
    {466, "AbsInt"},
    {97, "BitwiseOr"},
    {879, "BitwiseAnd"},
    {1192, "BitwiseNot"},
    {837, "CountSetBits"},
    {488, "SetBit"},
    {920, "ClearBit"},
    {1123, "ToggleBit"},
    {421, "TestBit"},
    {1391, "SetBitRange"},
    {1172, "ClearBitRange"},
    {833, "GetBitField"},
    {35, "SetBitField"},
    {524, "GetCoordZ"},
    {1322, "GetCoordX"},
    {114, "GetCoordLevel"},
    {1319, "OffsetCoord"},
    // Maths, random numbers and dates.
    {442, "AngleOfVector"},
    {977, "Cosine"},
    {1178, "Sine"},
    {583, "SquareRoot"},
    {296, "Power"},
    {587, "Root"},
    {865, "Random"},
    {612, "RandomInclusive"},
    {492, "RandomExponential"},
    {825, "IsLeapYear"},
    {840, "DayNumberToMinutes"},
    {628, "GetCurrentMinute"},
    {1064, "DayNumberToDate"},
    {1293, "DateToDayNumber"},
    // Strings and characters.
    {372, "ConcatStrings"},
    {179, "GetStringLength"},
    {585, "IndexOfChar"},
    {507, "IndexOfString"},
    {236, "Substring"},
    {1430, "AppendChar"},
    {581, "ToLowerCase"},
    {20, "RemoveTags"},
    {1050, "UrlEncode"},
    {248, "EditDistance"},
    {1326, "CompareStrings"},
    {806, "SelectValue"},
    {1184, "FormatColourTag"},
    {291, "IntToString"},
    {162, "AppendInt"},
    {886, "AppendUnsigned"},
    {560, "OpenUrl"},
    {907, "OpenWebPage"},
    {700, "GetClipboardText"},
    {282, "IsDigitChar"},
    {126, "IsLetterChar"},
    {453, "IsLetterOrDigitChar"},
    {522, "IsPrintableChar"},
    {278, "IsBasicPrintableChar"},
    {1177, "ToLowerChar"},
    {654, "ToUpperChar"},
    // Position values.
    {323, "CoordToPosition"},
    {1191, "PositionToCoord"},
    {113, "MovePosition"},
    {1224, "GetPositionLevel"},
    {767, "GetPositionX"},
    {106, "GetPositionY"},
    {1130, "GetPositionZ"},
};

// Lookup forms of the two lists above: arrays indexed by opcode for the way out to text, and a
// hash map for the way back from a name. The braces matter, since they start each flag at false
// and each name at null, which is how an unlisted opcode is recognised.
struct Tables {
    std::array<bool, kOpcodeCount> intOperand{};
    std::array<const char*, kOpcodeCount> names{};
    std::unordered_map<std::string, uint16_t> byName;

    // Indexes the arrays without a bounds check, so each opcode in both lists must be below
    // kOpcodeCount.
    Tables() {
        for (uint16_t op : kIntOperandOpcodes) intOperand[op] = true;
        for (const auto& n : kNames) {
            // If an opcode were listed twice, the later name would replace the earlier one here.
            names[n.opcode] = n.name;
            // With a repeated name, emplace keeps the first opcode and ignores the later one.
            byName.emplace(n.name, n.opcode);
        }
    }
};

// Built on the first call and then shared read-only. Being a function-local static, it is ready
// even when called during another file's static initialisation, and concurrent first calls build
// it once.
const Tables& TheTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

// The range test comes first so that an opcode beyond the table gives false and is never used as
// an index.
bool HasIntOperand(uint16_t opcode) {
    return opcode < kOpcodeCount && TheTables().intOperand[opcode];
}

// Picks how an operand is read and written as text, which is finer than its width. The special
// cases come first; whatever is left is split by width alone, so 420 gives Int and 1341 gives
// Byte. An out-of-range opcode not named in a case also ends as Byte.
OperandKind OperandKindOf(uint16_t opcode) {
    switch (opcode) {
        // The unconditional jump and the fourteen int and long branches share one kind. They are
        // also in the 4-byte list, and a new branch has to be added in both places.
        case 709: case 216: case 853: case 1304: case 691: case 138: case 1368: case 350: case 811:
        case 409: case 376: case 969: case 871: case 1406: case 857:
            return OperandKind::Jump;
        case 1007: case 274:
            return OperandKind::IntLocal;
        case 952: case 780:
            return OperandKind::ValueLocal;
        case 1160: case 874:
            return OperandKind::LongLocal;
        case kOpSwitch:
            return OperandKind::Switch;
        case kOpPushConstant:
            return OperandKind::Constant;
        case kOpPushVar: case kOpPopVar:
            return OperandKind::Var;
        case kOpPushVarpbit: case kOpPopVarpbit:
            return OperandKind::Varpbit;
        case kOpDefineArray:
            return OperandKind::Array;
        default:
            return HasIntOperand(opcode) ? OperandKind::Int : OperandKind::Byte;
    }
}

// Gives an empty view for an opcode that is out of range or has no name. The null test is needed
// because a string_view must not be built from a null pointer.
std::string_view OpcodeName(uint16_t opcode) {
    if (opcode >= kOpcodeCount || !TheTables().names[opcode]) return {};
    return TheTables().names[opcode];
}

// Accepts a listed name, matched with case, or opN for any opcode in range, named or not: "op1341"
// and "AddInt" both give 1341.
std::optional<uint16_t> OpcodeOfName(std::string_view name) {
    // A bare "op" is too short for the numeric form and goes to the name lookup instead.
    if (name.size() > 2 && name.substr(0, 2) == "op") {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(name.data() + 2, name.data() + name.size(), value);
        // The whole remainder must be digits: "op12x" parses 12 but stops before the x, so it is
        // refused. A value too big for unsigned is reported through ec, and the range test before
        // the cast keeps a large number from wrapping into a valid opcode.
        if (ec == std::errc() && end == name.data() + name.size() && value < kOpcodeCount)
            return static_cast<uint16_t>(value);
        return std::nullopt;
    }
    // The map is keyed by std::string, so the view is copied into one for the search.
    auto it = TheTables().byName.find(std::string(name));
    if (it == TheTables().byName.end()) return std::nullopt;
    return it->second;
}

}  // namespace kel::scriptasm
