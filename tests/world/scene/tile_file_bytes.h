// Map-square files typed for the tests: a section is 66 x 66 flat records
// (attributes 0 and a height byte) with chosen records typed in their place.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/text/byte_buffer.h"

namespace kel::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Section(uint8_t level, const std::map<std::pair<int, int>, Bytes>& records = {},
                     uint8_t flatHeight = 1) {
    Bytes out{level};
    for (int x = 0; x < 66; ++x)
        for (int z = 0; z < 66; ++z) {
            auto it = records.find({x, z});
            if (it != records.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
            else
                out.insert(out.end(), {0x00, flatHeight});
        }
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline ByteBuffer Buffer(const Bytes& bytes) {
    ByteBuffer buffer(bytes.size());
    if (!bytes.empty()) buffer.WriteBytes(bytes.data(), bytes.size());
    buffer.SetPosition(0);
    return buffer;
}

}  // namespace kel::test
