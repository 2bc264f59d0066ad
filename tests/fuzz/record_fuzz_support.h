// Shared by the record fuzz targets: decode one record without a type list,
// check the read stayed inside the file, and run the record's operations
// with variables answering from the input's first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/text/byte_buffer.h"
#include "defs/types/variant_variables.h"

namespace kel::fuzz {

struct ByteVariables final : VariantVariables {
    int32_t value = 0;
    bool VarpValue(int32_t, int32_t& out) const override {
        out = value;
        return true;
    }
    bool VarpBitValue(int32_t, int32_t& out) const override {
        out = value;
        return true;
    }
};

template <typename T>
void RunOperations(T& record, int32_t value) {
    ByteVariables vars;
    vars.value = value;
    SharedRef<Definition> out;
    if constexpr (requires(bool& b) { record.ResolveVariant(out, b, &vars); }) {
        bool none = false;
        record.ResolveVariant(out, none, &vars);
        record.ResolveVariant(out, none, nullptr);
    } else if constexpr (requires { record.IsVisible(*static_cast<bool*>(nullptr), &vars); }) {
        bool visible = false;
        record.IsVisible(visible, &vars);
        record.IsVisible(visible, nullptr);
        record.ResolveVariant(out, &vars);
        record.ResolveVariant(out, nullptr);
    } else if constexpr (requires { record.ResolveVariant(out, &vars); }) {
        record.ResolveVariant(out, &vars);
        record.ResolveVariant(out, nullptr);
    } else if constexpr (requires { record.GetCountVariant(value); }) {
        record.GetCountVariant(value);
    }
}

// Byte 0 picks the variable value; the rest is the record's file.
template <typename T>
void DecodeRecord(const uint8_t* data, size_t size) {
    if (size < 1) return;
    ByteBuffer file(size - 1);
    if (size > 1) std::memcpy(file.Data(), data + 1, size - 1);
    T record(nullptr, 1);
    const LoadStatus status = record.Decode(file);
    if (file.Position() > file.Length()) __builtin_trap();
    if (status != LoadStatus::kReady) return;
    record.FinishDecode();
    RunOperations(record, static_cast<int8_t>(data[0]));
}

}  // namespace kel::fuzz
