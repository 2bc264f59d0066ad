// The keys of an enumeration by value, built on the first reverse query and
// kept for the life of the definition. A value held by no key is absent
// rather than mapped to an empty list.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/containers/any_value.h"

namespace kel {

struct AnyValueHash {
    size_t operator()(const AnyValue& v) const { return static_cast<size_t>(v.Hash()); }
};
struct AnyValueEqual {
    bool operator()(const AnyValue& a, const AnyValue& b) const { return AnyValue::Equals(a, b); }
};

// Main thread only; filled lazily from a const definition, so held mutable.
class EnumReverseIndex {
public:
    bool Built() const { return built_; }
    void MarkBuilt() { built_ = true; }
    void Add(const AnyValue& value, int32_t key) { keys_[value].push_back(key); }
    // The keys holding `value` in the order the entries were walked; null when none.
    const std::vector<int32_t>* Find(const AnyValue& value) const {
        auto found = keys_.find(value);
        return found == keys_.end() ? nullptr : &found->second;
    }

private:
    std::unordered_map<AnyValue, std::vector<int32_t>, AnyValueHash, AnyValueEqual> keys_;
    bool built_ = false;
};

}  // namespace kel
