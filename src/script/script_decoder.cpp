// The script file decoder. The trailer is read from the end: the switch block
// length L in the last two bytes, before it the switch block, before that the
// instruction count and the six local and argument counts, and the name and
// the instruction stream fill the bytes in front. Nothing is trusted: every
// count and offset must fit the bytes, or the script fails with one log line.
#include "script/script_decoder.h"

#include <cinttypes>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "script/script_client.h"
#include "script/script_definition.h"
#include "script/script_opcode_table.h"
#include "script/script_value.h"

namespace kel {

namespace {

// The fixed part of the trailer in front of the switch block.
constexpr uint64_t kCountsBytes = 16;

// Reads of one region of the group, [position, end): anything that would
// pass the end throws naming the field and its offset.
class RegionReader {
public:
    // Readers share the buffer's one position and differ only in where they end. Set the position
    // to the start of a region before reading it, and do not interleave two readers.
    RegionReader(ByteBuffer& buffer, uint64_t end) : buffer_(buffer), end_(end) {}

    void Need(uint64_t bytes, const char* field) const {
        const uint64_t at = buffer_.Position();
        // The first test must come first: the values are unsigned, so `end_ - at` would wrap to a
        // huge number once the position is past the end. With the end at 71 and the position at
        // 70, a 2-byte read finds 1 byte left and throws.
        if (at > end_ || end_ - at < bytes)
            KEL_THROW("the %s at offset %" PRIu64 " needs %" PRIu64 " bytes but %" PRIu64 " are left", field, at,
                      bytes, at > end_ ? 0 : end_ - at);
    }
    uint8_t U8(const char* field) {
        Need(1, field);
        return buffer_.ReadU8();
    }
    uint16_t U16(const char* field) {
        Need(2, field);
        return buffer_.ReadU16();
    }
    uint32_t U32(const char* field) {
        Need(4, field);
        return buffer_.ReadU32();
    }
    uint64_t U64(const char* field) {
        Need(8, field);
        return buffer_.ReadU64();
    }
    // A 0-terminated string that must end inside the region.
    void Text(PooledString& out, const char* field) {
        // The scan moves a local index and leaves the buffer's position alone, so the read at the
        // end still starts at the first character.
        const uint64_t at = buffer_.Position();
        const uint8_t* data = buffer_.Data();
        uint64_t end = at;
        while (end < end_ && data[end] != 0) ++end;
        // `end` is the index of the 0 itself, which must lie in front of the region's end; a 0
        // found beyond it belongs to another region.
        if (end >= end_)
            KEL_THROW("the %s at offset %" PRIu64 " has no terminator before offset %" PRIu64, field, at,
                      end_);
        // The length tested leaves out the terminator.
        if (end - at > kMaxScriptTextBytes)
            KEL_THROW("the %s at offset %" PRIu64 " holds %" PRIu64
                      " bytes, past the %zu a script's texts hold",
                      field, at, end - at, kMaxScriptTextBytes);
        buffer_.ReadPooledString(out);
    }
    uint64_t Position() const { return buffer_.Position(); }
    // Relies on the position not having passed the end, or the subtraction would wrap; the checks
    // in front of the reads see to that.
    uint64_t Left() const { return end_ - buffer_.Position(); }

private:
    ByteBuffer& buffer_;
    uint64_t end_;
};

// Works in the order trailer, counts, switch tables, name, instructions, because the start of the
// trailer is what tells where the instructions stop. It fills `script` as it goes, so a throw
// leaves it partly written and the caller must discard it.
void Decode(ScriptDefinition& script, ByteBuffer& group, ScriptClient* client) {
    const uint64_t size = group.Length();
    // The least is 19 bytes: 2 for the switch length, 16 of counts and 1 for the switch table
    // count.
    if (size < 2 + kCountsBytes + 1)
        KEL_THROW("the group has %" PRIu64 " bytes, fewer than the %" PRIu64 " of an empty trailer", size,
                  2 + kCountsBytes + 1);
    group.SetPosition(size - 2);
    const uint16_t switchBytes = group.ReadU16();
    if (switchBytes == 0) KEL_THROW("the switch block length at offset %" PRIu64 " is 0 (it holds at least its count)", size - 2);
    // Checked before the subtraction below, which is unsigned and would wrap for a block longer
    // than the group.
    if (uint64_t{switchBytes} + 2 + kCountsBytes > size)
        KEL_THROW("the switch block of %u bytes and the counts do not fit in the group's %" PRIu64 " bytes",
                  switchBytes, size);
    // For a group of 100 bytes with an 11-byte switch block this is 100 - 2 - 16 - 11 = 71: the
    // name and instructions fill 0 to 70, the counts 71 to 86, the switch block 87 to 97 and its
    // length 98 and 99.
    const uint64_t streamEnd = size - 2 - kCountsBytes - switchBytes;

    // Counts.
    group.SetPosition(streamEnd);
    // The region is exactly the 4-byte instruction count and six 2-byte counts, so reading them
    // leaves the shared position on the first byte of the switch block.
    RegionReader counts(group, size - 2 - switchBytes);
    const uint32_t instructionCount = counts.U32("instruction count");
    script.intLocalCount = counts.U16("int local count");
    script.stringLocalCount = counts.U16("string local count");
    script.longLocalCount = counts.U16("long local count");
    script.intArgumentCount = counts.U16("int argument count");
    script.stringArgumentCount = counts.U16("string argument count");
    script.longArgumentCount = counts.U16("long argument count");
    if (script.intArgumentCount > script.intLocalCount || script.stringArgumentCount > script.stringLocalCount ||
        script.longArgumentCount > script.longLocalCount)
        KEL_THROW("the arguments (%d int, %d string, %d long) outnumber the locals (%d, %d, %d)",
                  script.intArgumentCount, script.stringArgumentCount, script.longArgumentCount,
                  script.intLocalCount, script.stringLocalCount, script.longLocalCount);

    // Switch tables, each entry inside the block.
    RegionReader switches(group, size - 2);
    const uint8_t tableCount = switches.U8("switch table count");
    // Clearing first matters when a definition is decoded again: resizing alone would keep the old
    // cases in the tables that remain.
    script.switchTables.clear();
    script.switchTables.resize(tableCount);
    for (uint32_t t = 0; t < tableCount; ++t) {
        const uint16_t entries = switches.U16("switch table entry count");
        // Tests the whole table before any case is inserted: 3 entries need 24 bytes, 4 for the
        // value and 4 for the jump of each.
        switches.Need(uint64_t{entries} * 8, "switch table");
        auto& table = script.switchTables[t];
        for (uint32_t e = 0; e < entries; ++e) {
            // The cast keeps the bit pattern, so the bytes of 0xFFFFFFFF become case -1.
            const auto value = static_cast<int32_t>(switches.U32("switch case"));
            const auto jump = static_cast<int32_t>(switches.U32("switch jump"));
            // A case listed twice keeps its last jump.
            if (auto* node = table.FindOrInsert(value).node) node->value = jump;
        }
    }
    // The tables must use up the block exactly. One table with a single case takes 1 + 2 + 8 = 11
    // bytes; a block length of 12 would be refused here.
    if (switches.Left() != 0)
        KEL_THROW("the switch block has %" PRIu64 " bytes left over after its %u tables", switches.Left(), tableCount);

    // Name and instructions.
    group.SetPosition(0);
    RegionReader stream(group, streamEnd);
    PooledString name;
    stream.Text(name, "name");
    script.name.AssignRange(name.CStr(), name.CStr() + name.Length());
    // The instruction index is 16 bits wide: no real script counts more, and
    // this bounds what a hostile count can make the arrays take.
    if (instructionCount > ScriptDefinition::kMaxInstructions)
        KEL_THROW("the instruction count %u passes the %u instructions a script can hold", instructionCount,
                  ScriptDefinition::kMaxInstructions);
    // Sized up front because the loop writes by index, and only after the count has passed its
    // limit.
    script.opcodes.assign(instructionCount, 0);
    script.operands.assign(instructionCount, 0);
    // Constants are keyed by instruction index, so any left from an earlier decode would attach
    // themselves to unrelated instructions.
    script.constants.ClearAndFree();
    script.program.clear();
    script.programGeneration = 0;
    uint32_t i = 0;
    // The bytes drive the loop, not the count. Reads cannot cross `streamEnd`, so an instruction
    // cut short there throws instead of taking the counts as its operand.
    while (stream.Position() < streamEnd) {
        if (i >= instructionCount)
            KEL_THROW("the instruction stream holds more than its count of %u instructions (offset %" PRIu64 ")",
                      instructionCount, stream.Position());
        const uint64_t at = stream.Position();
        uint16_t opcode = stream.U16("opcode");
        // Must precede the table lookup, which takes the opcode as its index.
        if (opcode >= ScriptOpcodeTable::kCount)
            KEL_THROW("instruction %u at offset %" PRIu64 " has opcode %u, past the table's %u", i, at, opcode,
                      ScriptOpcodeTable::kCount - 1);
        // The entry's encoding tells how many bytes follow the opcode. A wrong encoding in the
        // table would put the reader out of step for the rest of the stream.
        const ScriptOpcodeEntry& entry = ScriptOpcodeTable::At(opcode);
        int32_t operand = 0;
        // Finds or makes the constant slot of the current instruction. Instructions whose operand
        // fits in 32 bits do not call it and so have no slot.
        auto constant = [&]() -> ScriptConstant& { return script.constants.FindOrInsert(static_cast<uint16_t>(i)).node->value; };
        switch (entry.encoding) {
        case OperandEncoding::kConstant: {
            const uint8_t type = stream.U8("constant type");
            if (type == 0) {
                // The general constant opcode is swapped for one that matches the type, so the
                // type byte need not be stored. An int fits in the operand itself.
                opcode = 420;
                operand = static_cast<int32_t>(stream.U32("int constant"));
            } else if (type == 1) {
                // A long does not fit in the 32-bit operand, so its value goes to the constants
                // and the operand stays 0.
                opcode = 1350;
                ScriptConstant& c = constant();
                c.kind = ScriptConstant::kLong;
                c.value = ScriptLongValue(static_cast<int64_t>(stream.U64("long constant")));
            } else if (type == 2) {
                // A string keeps the opcode it was read with; its text goes to the constants.
                PooledString text;
                stream.Text(text, "string constant");
                ScriptConstant& c = constant();
                c.kind = ScriptConstant::kString;
                c.value.FromString(std::move(text));
            }
            break;
        }
        case OperandEncoding::kVariable: {
            const uint8_t domain = stream.U8("variable domain");
            const uint16_t id = stream.U16("variable id");
            operand = stream.U8("variable operand");
            ScriptConstant& c = constant();
            c.kind = ScriptConstant::kVariable;
            // Bound once, while decoding. Without a client, or when it has no such variable yet,
            // the slot has its kind but an empty reference.
            if (client != nullptr) c.reference = client->ResolveVariable(domain, id);
            break;
        }
        case OperandEncoding::kVarpbit: {
            // Shorter than a variable by the domain byte: 2 bytes of id and 1 of operand.
            const uint16_t id = stream.U16("varpbit id");
            operand = stream.U8("varpbit operand");
            ScriptConstant& c = constant();
            c.kind = ScriptConstant::kVarpbit;
            if (client != nullptr) c.reference = client->ResolveVarpbit(id);
            break;
        }
        case OperandEncoding::kInt:
            operand = static_cast<int32_t>(stream.U32("operand"));
            break;
        case OperandEncoding::kByte:
            // Zero-extended, so the operand is 0 to 255 and not negative.
            operand = stream.U8("operand");
            break;
        }
        // Stores the opcode as it stands now, which for int and long constants is not the one in
        // the bytes.
        script.opcodes[i] = opcode;
        script.operands[i] = operand;
        ++i;
    }
}

}  // namespace

// Turns the decoder's exceptions into a status, so callers need no handler for malformed bytes.
// Only KelException is caught; others, such as a failed standard allocation, pass through. After a
// failure the definition may be half filled and must not be run.
LoadStatus DecodeScript(ScriptDefinition& definition, ByteBuffer& group, ScriptClient* client) {
    try {
        Decode(definition, group, client);
    } catch (const KelException& e) {
        Logger::Instance().Log("Script %u (archive 12, group %u) does not decode: %s; it will not run",
                               definition.scriptId, definition.scriptId, e.Message());
        return LoadStatus::kFailed;
    }
    return LoadStatus::kReady;
}

}  // namespace kel
