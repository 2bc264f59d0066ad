// Condition records that test a state record (a code and a number) against
// a context of an options byte and a table of flag bytes, with their byte
// forms. Their owners (the definitions and the client state code) give the
// codes, numbers and flags their meaning.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kel {

class ByteBuffer;

struct ConditionState {
    int32_t code = 0;
    int32_t number = 0;
};

struct ConditionContext {
    uint8_t options = 0;
    std::span<const uint8_t> flags;  // indexed by flag number

    // A flag beyond the table counts as clear.
    bool FlagSet(int32_t n) const { return n >= 0 && static_cast<size_t>(n) < flags.size() && flags[n] != 0; }
    bool AllSet(const std::vector<int32_t>& list) const;
};

struct ConditionEntry {
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    int32_t fourth = 0;
};

// What a record may be tested against; each record reads its own part.
struct ConditionInput {
    const ConditionState* state = nullptr;
    ConditionContext context;
    std::span<const ConditionEntry> entries;
};

class ConditionRecord {
public:
    virtual ~ConditionRecord() = default;
    virtual bool Evaluate(const ConditionInput& input) const = 0;
    virtual void Write(ByteBuffer& out) const = 0;
    virtual uint32_t ByteSize() const = 0;
};

class StateCondition final : public ConditionRecord {
public:
    StateCondition(int32_t code, int32_t minimum, std::vector<int32_t> flags)
        : code(code), minimum(minimum), flags(std::move(flags)) {}
    // No record: true only for code -1. Options bit 3 maps the record's
    // code 0 to 2 and 3 to 5.
    bool Evaluate(const ConditionInput& input) const override;
    void Write(ByteBuffer& out) const override;
    uint32_t ByteSize() const override { return static_cast<uint32_t>(flags.size()) + 3; }

    int32_t code;
    int32_t minimum;
    std::vector<int32_t> flags;
};

class PairCondition final : public ConditionRecord {
public:
    PairCondition(int32_t first, int32_t second) : first(first), second(second) {}
    // An entry with this first field and this fourth field.
    bool Evaluate(const ConditionInput& input) const override;
    void Write(ByteBuffer& out) const override;
    uint32_t ByteSize() const override { return 2; }

    int32_t first;
    int32_t second;
};

class FlagListCondition final : public ConditionRecord {
public:
    explicit FlagListCondition(std::vector<int32_t> flags) : flags(std::move(flags)) {}
    // A count byte, then that many flag numbers; throws kel::KelException
    // when the bytes end early.
    explicit FlagListCondition(ByteBuffer& in);
    bool Evaluate(const ConditionInput& input) const override { return input.context.AllSet(flags); }
    void Write(ByteBuffer& out) const override;
    uint32_t ByteSize() const override { return static_cast<uint32_t>(flags.size()) + 1; }

    std::vector<int32_t> flags;
};

}  // namespace kel
