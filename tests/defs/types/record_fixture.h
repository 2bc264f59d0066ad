// A type list of one record type over hand-typed files: the records decode
// through the list's own back-end, as the registry would have them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "../registry/fake_definition_source.h"
#include "defs/registry/definition_type_table.h"
#include "defs/types/definition_type_factory.h"
#include "defs/types/type_lists.h"
#include "defs/types/variant_variables.h"

namespace kel::types_test {

using Bytes = std::vector<uint8_t>;

struct RecordFixture {
    // `files` by definition id; kind 1 fetches each file when asked.
    RecordFixture(int32_t type, const std::map<int32_t, Bytes>& files, uint8_t worldFlag = 1, uint32_t lang = 0)
        : language(lang) {
        in.source = &source;
        in.language = &language;
        in.worldFlag = worldFlag;
        source.SetAllIndexes();
        const DefinitionTypeRecord& record = TypeRecordOf(type);
        const uint32_t archive = static_cast<uint32_t>(TypeFactsOf(type).archive);
        std::map<uint32_t, std::vector<uint32_t>> groups;
        for (const auto& [id, bytes] : files) {
            const uint32_t group = record.bits == 0 ? static_cast<uint32_t>(type) : static_cast<uint32_t>(id) >> record.bits;
            const uint32_t file = record.bits == 0 ? static_cast<uint32_t>(id) : id & ((1u << record.bits) - 1);
            groups[group].push_back(file);
            source.SetFile(archive, group, file, bytes);
        }
        source.SetIndex(archive, groups);
        list = factory.Create(type, kBackendLru, in);
    }

    // The record of `id`, or null when it did not decode.
    template <typename T>
    T* Get(int32_t id, LoadStatus* status = nullptr) {
        LoadStatus s = LoadStatus::kNotYet;
        const SharedRef<Definition>* h = list->Get(id, &s);
        if (status) *status = s;
        return h && *h ? DefinitionAs<T>(*h) : nullptr;
    }
    SharedRef<Definition> Handle(int32_t id) {
        const SharedRef<Definition>* h = list->Get(id, nullptr);
        return h ? *h : SharedRef<Definition>();
    }

    uint32_t language;
    registry_test::FakeDefinitionSource source;
    TypeListInputs in;
    DefinitionTypeFactory factory;
    std::unique_ptr<DefinitionTypeList> list;
};

// A record decoded on its own, without a list.
template <typename T>
std::unique_ptr<T> DecodeAlone(const Bytes& bytes, LoadStatus* status = nullptr) {
    auto d = std::make_unique<T>(nullptr, 1);
    ByteBuffer b(bytes.size());
    if (!bytes.empty()) b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    const LoadStatus s = d->Decode(b);
    if (status) *status = s;
    if (s == LoadStatus::kReady) d->FinishDecode();
    return d;
}

// More opcodes, ending on 0, over a record already decoded: the lists a test
// gives a record arrive as its file would have carried them.
template <typename T>
void DecodeMore(T& record, const Bytes& bytes) {
    ByteBuffer b(bytes.size());
    if (!bytes.empty()) b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    ASSERT_EQ(record.Decode(b), LoadStatus::kReady) << Definition::DecodeError();
}

// A record's list as a vector, to compare with the entries expected.
template <typename T>
std::vector<std::remove_const_t<T>> ListOf(std::span<T> list) {
    return {list.begin(), list.end()};
}

// Every cut of a record short of its end fails it.
template <typename T>
void ExpectEveryCutFails(const Bytes& whole) {
    for (size_t n = 0; n + 1 < whole.size(); ++n) {
        LoadStatus status = LoadStatus::kReady;
        DecodeAlone<T>(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), &status);
        EXPECT_EQ(status, LoadStatus::kFailed) << "cut to " << n << " of " << whole.size() << " bytes";
    }
    LoadStatus status = LoadStatus::kFailed;
    DecodeAlone<T>(whole, &status);
    EXPECT_EQ(status, LoadStatus::kReady);
}

// Variable values a test sets.
struct FakeVariables final : VariantVariables {
    std::map<int32_t, int32_t> varps, varpbits;
    bool VarpValue(int32_t varp, int32_t& out) const override {
        auto it = varps.find(varp);
        if (it == varps.end()) return false;
        out = it->second;
        return true;
    }
    bool VarpBitValue(int32_t varpbit, int32_t& out) const override {
        auto it = varpbits.find(varpbit);
        if (it == varpbits.end()) return false;
        out = it->second;
        return true;
    }
};

}  // namespace kel::types_test
