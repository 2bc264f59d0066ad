// Decoding a definition record from hand-typed bytes in the record tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/byte_buffer.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/values/script_var_type.h"

namespace kel::record_test {

using Bytes = std::vector<uint8_t>;

inline ByteBuffer BufferOf(const Bytes& bytes) {
    ByteBuffer b(bytes.size());
    if (!bytes.empty()) b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    return b;
}

// Decodes and finishes a record of `bytes`, which must end on its opcode 0.
template <typename T>
std::unique_ptr<T> Decoded(const Bytes& bytes, int32_t id = 1) {
    auto record = std::make_unique<T>(nullptr, id);
    ByteBuffer in = BufferOf(bytes);
    const LoadStatus status = record->Decode(in);
    EXPECT_EQ(status, LoadStatus::kReady) << Definition::DecodeError();
    EXPECT_EQ(in.Position(), bytes.size()) << "the record did not end on its opcode 0";
    if (status == LoadStatus::kReady) record->FinishDecode();
    return record;
}

// Every shorter prefix of a whole record fails its decode without reading past it.
template <typename T>
void ExpectEveryCutFails(const Bytes& bytes) {
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.back(), 0) << "the record must end on opcode 0";
    for (size_t n = 0; n + 1 < bytes.size(); ++n) {
        auto record = std::make_unique<T>(nullptr, 1);
        ByteBuffer in = BufferOf(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(record->Decode(in), LoadStatus::kFailed) << "cut after " << n << " of " << bytes.size() << " bytes";
    }
}

// The script value type catalogue that enumerations and database records read.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { ScriptVarType::BuildCatalogue(); }
    void TearDown() override { ScriptVarType::DestroyCatalogue(); }
};

}  // namespace kel::record_test
