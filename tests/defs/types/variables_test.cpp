// Variables, varpbits and parameters: their records decoded from typed bytes,
// the value stores' reads and writes, the bit fields at their limits, the
// domain defaults of the seven domains and the player store's change records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/shared_block.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/client_variable_store.h"
#include "defs/types/param_definition.h"
#include "defs/types/var_definitions.h"
#include "defs/types/var_store.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

// Only the type id matters to the records decoded here.
struct TypeOwner final : DefinitionOwner {
    // Definitions keep a bare pointer to their owner, so one of these must outlive the definitions
    // made with it.
    explicit TypeOwner(int32_t type) : type(type) {}
    int32_t TypeId() const override { return type; }
    int32_t Bits() const override { return 0; }
    int32_t FileTotal() const override { return 0; }
    int32_t GroupCount() const override { return 0; }
    // Refuses every file, so a record that decodes can have come from the typed bytes alone.
    LoadStatus RequestFile(SharedRef<ByteBuffer>&, const ArchiveDescriptor&, int32_t, uint8_t,
                           bool) override {
        return LoadStatus::kFailed;
    }
    int32_t type;
};

// Copies straight into the storage instead of writing through the buffer, so the read position
// stays at the start and needs no rewind before Decode.
ByteBuffer BufferOf(const Bytes& bytes) {
    ByteBuffer buffer(bytes.size());
    std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    return buffer;
}

LoadStatus DecodeInto(Definition& d, const Bytes& bytes) {
    ByteBuffer buffer = BufferOf(bytes);
    return d.Decode(buffer);
}

// The number and the descriptor that names its kind are set separately, and a finished value needs
// both.
AnyValue Int(int32_t v) {
    AnyValue value;
    value.AssignInt(v);
    value.SetDescriptor(&ValueTypeDescriptor::Integer());
    return value;
}

// Members are destroyed in reverse order: the bit fields release their variables first, then the
// held definitions go, and then the owners those point to.
struct Variables : ::testing::Test {
    // The registry's constructor makes the catalogue and the domains.
    DefinitionRegistry registry;
    std::vector<std::unique_ptr<TypeOwner>> owners;
    std::vector<SharedRef<Definition>> held;

    // The returned reference stays good for the whole test: held keeps the definition alive, and
    // growing the vector moves handles, not definitions. A record that does not decode fails the
    // test here but still gives back a variable.
    VarDefinition& Var(int32_t type, int32_t id, const Bytes& record) {
        owners.push_back(std::make_unique<TypeOwner>(type));
        SharedRef<Definition> ref = MakeShared<VarDefinition>(owners.back().get(), id);
        EXPECT_EQ(DecodeInto(*ref, record), LoadStatus::kReady);
        held.push_back(ref);
        return *DefinitionAs<VarDefinition>(ref);
    }
    // Sets the fields directly, past Decode and its range check. Each bit field has its own
    // allocation, so earlier references survive later calls.
    const VarpBitDefinition& Bits(const SharedRef<Definition>& variable, int32_t low, int32_t high) {
        bitFields.push_back(std::make_unique<VarpBitDefinition>(nullptr, 1));
        VarpBitDefinition& bits = *bitFields.back();
        bits.baseVar = variable;
        bits.lowBit = low;
        bits.highBit = high;
        return bits;
    }
    std::vector<std::unique_ptr<VarpBitDefinition>> bitFields;
};

TEST_F(Variables, TheRecordOpcodesSetTheirFields) {
    // Read as opcode and operand: 3 with 36, 4 with 1, 5 with 2, 7 alone, 110 with 0x1234, 99
    // alone, then the terminator. The domain is not in the record; it follows from list type 62.
    VarDefinition& v = Var(62, 5, {3, 36, 4, 1, 5, 2, 7, 110, 0x12, 0x34, 99, 0});
    EXPECT_EQ(v.domain, VarDomain::ByIndex(2));
    EXPECT_EQ(v.scriptType, ScriptVarType::String());
    EXPECT_EQ(v.storageClass, 1);
    EXPECT_EQ(v.secondaryClass, 2);
    EXPECT_FALSE(v.usesDomainDefault);
    EXPECT_EQ(v.auxValue, 0x1234);
    EXPECT_EQ(Var(60, 6, {3, 2, 0}).scriptType, nullptr) << "script type 2 does not exist";
}

TEST_F(Variables, EachOfTheSevenDomainsComesFromItsListType) {
    // The domain is the type less 60 up to type 67, but type 80 gives 9 rather than 20, so the two
    // arrays must stay in step by position.
    const int32_t types[] = {60, 61, 62, 65, 66, 67, 80};
    const uint32_t numbers[] = {0, 1, 2, 5, 6, 7, 9};
    for (int i = 0; i < 7; ++i) {
        const VarDefinition& v = Var(types[i], 1, {0});
        ASSERT_NE(v.domain, nullptr) << "type " << types[i];
        EXPECT_EQ(v.domain->index, numbers[i]) << "type " << types[i];
    }
}

TEST_F(Variables, UnsetVariablesReadTheirDomainDefault) {
    struct Case {
        int32_t type;
        uint8_t scriptType;
        bool opcode7;
        int32_t expected;
    };
    // Type 1 is the boolean-like type (default 0), 0 the plain int (default 0),
    // 3 an int type whose default is -1.
    const Case cases[] = {
        {60, 1, false, -1}, {60, 1, true, 0},  {60, 0, false, 0},  {61, 1, false, -1}, {61, 0, false, 0},
        {62, 0, false, -1}, {62, 0, true, 0},  {62, 1, false, -1}, {62, 3, false, -1}, {65, 1, false, 0},
        {66, 1, false, 0},  {67, 0, false, 0}, {80, 1, false, 0},  {80, 3, false, -1},
    };
    VarStore store;
    // Without opcode 7 the domain can override the type's own default: script type 1 reads -1 in
    // types 60 to 62 but 0 in type 65. Script type 0 is overridden in type 62 alone. Opcode 7
    // switches back to the type's default, as in the second case.
    for (const Case& c : cases) {
        Bytes record = {3, c.scriptType};
        if (c.opcode7) record.push_back(7);
        record.push_back(0);
        // All cases share id 9, which works because reading an unset variable stores nothing; a
        // stored value would leak into the next case.
        const VarDefinition& v = Var(c.type, 9, record);
        EXPECT_EQ(store.Find(v).AsInt(), c.expected)
            << "type " << c.type << " script type " << int(c.scriptType) << " opcode 7 " << c.opcode7;
        EXPECT_FALSE(store.Holds(9)) << "a read inserts nothing";
    }
    EXPECT_EQ(store.Find(Var(60, 4, {0})).AsInt(), 0) << "no script type reads int 0";
}

TEST_F(Variables, StoresKeepEveryKindOfValue) {
    VarStore store;
    const VarDefinition& i = Var(60, 1, {3, 0, 0});
    const VarDefinition& s = Var(62, 2, {3, 36, 0});
    const VarDefinition& l = Var(66, 3, {3, 49, 0});
    store.SetInt(i, -7);
    AnyValue text;
    const char* const cafe = "caf\xC3\xA9";
    // The range is five bytes for four characters, since the last one takes two; the terminator is
    // left out.
    text.FromStringRange(cafe, cafe + 5);
    text.SetDescriptor(&ValueTypeDescriptor::Text());
    store.Set(s, text);
    AnyValue big;
    // The number needs more than 32 bits, so a store that cut it to an int would give a different
    // one back.
    big.Assign(int64_t{-0x123456789});
    big.SetDescriptor(&ValueTypeDescriptor::Long());
    // Has to come before the Set below, after which the default can no longer be seen.
    EXPECT_EQ(store.Find(l).AsLong(), -1) << "the long type's default";
    store.Set(l, big);
    EXPECT_EQ(store.Find(i).AsInt(), -7);
    EXPECT_STREQ(store.Find(s).AsString().CStr(), "caf\xC3\xA9");
    EXPECT_EQ(store.Find(l).AsLong(), -0x123456789);
    // A second set replaces the value under the same id, so the store still counts three.
    store.SetInt(i, 8);
    EXPECT_EQ(store.FindInt(i), 8);
    EXPECT_EQ(store.values.Size(), 3u);
}

TEST_F(Variables, BitFieldsReadAndWriteTheirRange) {
    VarStore store;
    VarDefinition& v = Var(60, 1, {3, 0, 0});
    // This refers to a slot in held, which another call to Var could move; the test makes none
    // after this point.
    const SharedRef<Definition>& ref = held.back();
    store.SetInt(v, 0x1234);
    const VarpBitDefinition& nibble = Bits(ref, 4, 7);
    // 0x1234 >> 4 is 0x123, and its low four bits are 3.
    EXPECT_EQ(store.GetBits(nibble), 3);
    struct Case {
        int32_t value;
        bool accepted;
        int32_t stored;
    };
    // The cases run in order on one value: 15 turns 0x1234 into 0x12F4, 16 and -1 are refused and
    // leave it so, and 0 clears the same four bits to give 0x1204.
    for (const Case& c :
         {Case{15, true, 0x12F4}, Case{16, false, 0x12F4}, Case{-1, false, 0x12F4}, Case{0, true, 0x1204}}) {
        // Starts as the opposite of what is expected, so SetBits has to write the answer itself.
        bool accepted = !c.accepted;
        store.SetBits(nibble, c.value, &accepted);
        EXPECT_EQ(accepted, c.accepted) << c.value;
        EXPECT_EQ(store.FindInt(v), c.stored) << c.value;
    }

    store.SetInt(v, -1);
    EXPECT_EQ(store.GetBits(Bits(ref, 28, 31)), 15) << "arithmetic shift, four bits kept";
    EXPECT_EQ(store.GetBits(Bits(ref, 31, 31)), 1);
    EXPECT_EQ(store.GetBits(Bits(ref, 0, 30)), 0x7FFFFFFF);
    EXPECT_EQ(store.GetBits(Bits(ref, 0, 31)), -1) << "all 32 bits";
    // The width's shift is taken mod 32, so the whole word's mask is 0.
    bool accepted = true;
    store.SetBits(Bits(ref, 0, 31), -5, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(store.FindInt(v), -1);
    // With a mask of 0, positive values are refused just like negative ones.
    store.SetBits(Bits(ref, 0, 31), 5, &accepted);
    EXPECT_FALSE(accepted);
    store.SetBits(Bits(ref, 0, 31), 0, &accepted);
    EXPECT_TRUE(accepted) << "0 fits a mask of 0";
    EXPECT_EQ(store.FindInt(v), -1) << "and changes nothing";
    store.SetInt(v, 0);
    // The accepted flag is optional. Writing 1 to bit 31 sets the sign bit, which makes the whole
    // value INT32_MIN.
    store.SetBits(Bits(ref, 31, 31), 1, nullptr);
    EXPECT_EQ(store.FindInt(v), INT32_MIN);
    store.SetBits(Bits(ref, 31, 31), 2, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(store.FindInt(v), INT32_MIN);
}

TEST_F(Variables, AVarpbitRecordReadsItsRangeAndRefusesADamagedOne) {
    struct Case {
        Bytes record;
        LoadStatus status;
        int32_t low, high;
    };
    const Case cases[] = {
        {{2, 4, 7, 0}, LoadStatus::kReady, 4, 7},
        {{2, 0, 31, 0}, LoadStatus::kReady, 0, 31},
        {{2, 9, 9, 0}, LoadStatus::kReady, 9, 9},
        {{2, 7, 4, 0}, LoadStatus::kFailed, 0, 0},   // high below low
        {{2, 0, 32, 0}, LoadStatus::kFailed, 0, 0},  // past bit 31
        {{2, 5, 0}, LoadStatus::kFailed, 0, 0},      // cut short
    };
    for (const Case& c : cases) {
        // A new definition for each case, so the zeros expected after a failure are not left over
        // from another record. A refused range is not stored, not even its valid half.
        VarpBitDefinition bits(nullptr, 3);
        EXPECT_EQ(DecodeInto(bits, c.record), c.status) << Definition::DecodeError();
        EXPECT_EQ(bits.lowBit, c.low);
        EXPECT_EQ(bits.highBit, c.high);
    }
    VarpBitDefinition bits(nullptr, 3);
    EXPECT_NE(DecodeInto(bits, {2, 7, 4, 0}), LoadStatus::kReady);
    // The error text is reached without an object, so it tells of the latest decode and is read
    // before another one runs.
    EXPECT_NE(std::string(Definition::DecodeError()).find("damaged bit range 7..4"), std::string::npos)
        << Definition::DecodeError();
}

TEST_F(Variables, AVarpbitWaitsForItsVariable) {
    // Without a registry behind the list (or with a domain number that names
    // no domain) the variable cannot be had: not yet, whatever the id width.
    for (const Bytes& record :
         {Bytes{1, 0, 0x00, 0x05, 0}, Bytes{1, 3, 0x00, 0x05, 0}, Bytes{1, 0, 0x80, 0x01, 0x00, 0x00, 0}}) {
        TypeOwner owner(69);
        // The third record uses the four-byte id: 0x80010000 has its top bit set as the mark of
        // the long form and stands for 0x10000.
        VarpBitDefinition bits(&owner, 3);
        // The status is a wait and not a failure, as the record itself is sound, and the handle
        // stays empty meanwhile.
        EXPECT_EQ(DecodeInto(bits, record), LoadStatus::kNotYet);
        EXPECT_FALSE(bits.baseVar);
    }
}

// A varpbit list stand-in that knows one variable: domain 0, id 5.
struct OneVariableList final : DefinitionOwner, VariableSource {
    int32_t TypeId() const override { return 69; }
    int32_t Bits() const override { return 0; }
    int32_t FileTotal() const override { return 0; }
    int32_t GroupCount() const override { return 0; }
    LoadStatus RequestFile(SharedRef<ByteBuffer>&, const ArchiveDescriptor&, int32_t, uint8_t,
                           bool) override {
        return LoadStatus::kFailed;
    }
    // An unknown variable is answered with a pointer to an empty handle and not with null. Each id
    // is logged before the lookup, so misses show up in asked as well.
    const SharedRef<Definition>* FindVariable(const VarDomain* domain, int32_t id) override {
        asked.push_back(id);
        return domain == VarDomain::ByIndex(0) && id == 5 ? &variable : &none;
    }
    SharedRef<Definition> variable, none;
    std::vector<int32_t> asked;
};

TEST_F(Variables, AVarpbitResolvesItsVariableByDomainAndBigSmartId) {
    OneVariableList list;
    Var(60, 5, {3, 0, 0});
    // Shares the definition that held keeps, which is why the resolved variable can be compared by
    // address below.
    list.variable = held.back();
    VarpBitDefinition bits(&list, 3);
    // Opcode 1 carries domain 0 and id 5, and opcode 2 the range after it, so decoding goes on
    // once the variable is found.
    EXPECT_EQ(DecodeInto(bits, {1, 0, 0x00, 0x05, 2, 4, 7, 0}), LoadStatus::kReady);
    EXPECT_EQ(bits.Variable(), DefinitionAs<VarDefinition>(list.variable));
    EXPECT_EQ(bits.lowBit, 4);
    EXPECT_EQ(bits.highBit, 7);
    VarpBitDefinition far(&list, 4);
    // 0x80010002 without its top bit is 0x10002, an id the list does not know.
    EXPECT_EQ(DecodeInto(far, {1, 0, 0x80, 0x01, 0x00, 0x02, 0}), LoadStatus::kNotYet);
    VarpBitDefinition absent(&list, 5);
    EXPECT_EQ(DecodeInto(absent, {1, 0, 0x7F, 0xFF, 0}), LoadStatus::kNotYet);
    EXPECT_EQ(list.asked, (std::vector<int32_t>{5, 0x10002, -1}))
        << "two bytes, four bytes, and 0x7fff as -1";
}

TEST_F(Variables, ThePlayerStoreDelaysEachChange) {
    // Static, so that the clock function can read it without capturing anything.
    static int64_t now = 1000;
    auto owned = std::make_unique<ClientVariableStore>();
    ClientVariableStore& store = *owned;
    store.SetClock([] { return now; });
    const VarDefinition& v = Var(60, 21, {3, 0, 0});
    // Pretends a scan is under way; the set must put the position back to -1.
    store.scanPosition = 4;
    store.SetInt(v, 1);
    // The second set reuses the record of the first and moves its due time from 1500 to 1300 + 500
    // = 1800.
    now = 1300;
    store.SetInt(v, 2);
    ASSERT_EQ(store.changes.Size(), 1u);
    const VarChangeRecord& change = store.changes.Find(21)->value;
    EXPECT_EQ(change.dueMs, 1800) << "500 ms after the second set";
    // Changes made by the client itself are not marked pending, unlike the server's below.
    EXPECT_FALSE(change.pending);
    EXPECT_EQ(store.scanPosition, -1);
    EXPECT_EQ(store.FindInt(v), 2);
}

TEST_F(Variables, TheServerWritesMarkTheirChanges) {
    static int64_t now = 50;
    auto owned = std::make_unique<ClientVariableStore>();
    ClientVariableStore& store = *owned;
    store.SetClock([] { return now; });
    store.referenceMs = 7;
    const VarDefinition& v = Var(60, 30, {3, 0, 0});
    const VarDefinition& w = Var(60, 31, {3, 0, 0});
    store.SetFromServer(v, Int(4));
    // This pointer is used only while id 30 is the sole record; once id 31 is added, the checks
    // look their record up again.
    const VarChangeRecord* change = &store.changes.Find(30)->value;
    EXPECT_TRUE(change->pending);
    EXPECT_EQ(change->dueMs, 7);
    // Plays the part of the tick that takes the change, so the next write shows whether it marks
    // the record anew.
    store.changes.Find(30)->value.pending = false;
    store.SetFromServer(v, Int(5));
    EXPECT_FALSE(change->pending) << "still at the reference time";
    // With the reference time past the record's 7, the next write counts as a new change, due at
    // 50 + 500 = 550.
    store.referenceMs = 8;
    store.SetFromServer(v, Int(6));
    EXPECT_TRUE(change->pending);
    EXPECT_EQ(change->dueMs, 550);

    const VarpBitDefinition& bits = Bits(held.back(), 2, 3);
    // The last variable made is w, so 3 in bits 2 to 3 becomes 3 << 2 = 12 there.
    store.SetBitsFromServer(bits, 3);
    EXPECT_EQ(store.FindInt(w), 12);
    // Taken by the tick at the reference time 8; the server moved on since.
    store.changes.Find(31)->value.pending = false;
    store.referenceMs = 9;
    store.SetBitsFromServer(bits, 4);
    EXPECT_EQ(store.FindInt(w), 12) << "a value past the field keeps the old bits";
    EXPECT_TRUE(store.changes.Find(31)->value.pending) << "and still records a change";
    EXPECT_EQ(store.changes.Find(31)->value.dueMs, 550);
}

TEST_F(Variables, AParameterRecordReadsItsTypeAndDefaults) {
    struct Case {
        Bytes record;
        const ScriptVarType* type;
        int32_t defaultInt;
        const char* defaultString;
        uint8_t gated;
    };
    // In the first record the single byte 0xE9 comes out as two UTF-8 bytes. In the second,
    // 0xFFFFFFFE is read as signed -2 and opcode 4 clears gated. The fourth gives its type in two
    // bytes: 0x80 marks the long form and 0x24 is 36, the string type's number in the variable
    // records too.
    const Case cases[] = {
        {{1, 's', 5, 'h', 0xE9, 0, 0}, ScriptVarType::String(), 0, "h\xC3\xA9", 1},
        {{1, 'i', 2, 0xFF, 0xFF, 0xFF, 0xFE, 4, 0}, ScriptVarType::PlainInt(), -2, "", 0},
        {{1, 0x01, 0}, nullptr, 0, "", 1},
        {{101, 0x80, 0x24, 0}, ScriptVarType::String(), 0, "", 1},
        {{101, 1, 3, 0}, ScriptVarType::Int1(), 0, "", 1},
        {{0}, nullptr, 0, "", 1},
    };
    for (const Case& c : cases) {
        ParamDefinition p(nullptr, 1);
        EXPECT_EQ(DecodeInto(p, c.record), LoadStatus::kReady);
        // Script types are compared by address, so the record must yield the shared type object
        // itself; a character without a type yields null and still decodes.
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(p.defaultInt, c.defaultInt);
        EXPECT_STREQ(p.defaultString.CStr(), c.defaultString);
        EXPECT_EQ(p.gated, c.gated);
    }
}

}  // namespace
}  // namespace kel
