// The stored shader preload list read back from the cache folder's store:
// any bytes are either accepted whole (this build's mark, version and stamp,
// a count that is not 0 and every entry present) or change nothing, and the
// reader never reads past the record. The fuzzer's first byte chooses whether
// the record carries this build's stamp, so the entries are reached.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/text/build_timestamp.h"
#include "core/text/preload_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    kel::ByteArray stored;
    stored.Resize(size - 1);
    if (size > 1) std::memcpy(stored.Data(), data + 1, size - 1);
    if ((data[0] & 1) != 0 && stored.Count() >= 10) {
        const uint64_t stamp = kel::GetBuildTimestamp();
        for (int i = 0; i < 8; ++i) stored.Data()[2 + i] = static_cast<uint8_t>(stamp >> (56 - 8 * i));
    }
    kel::PreloadList list;
    kel::ReadPreloadListBlob(list, stored);
    if (list.loaded) {
        if (list.entries.Empty() || 14 + 23 * list.entries.Size() > stored.Count()) __builtin_trap();
    } else if (!list.entries.Empty()) {
        __builtin_trap();
    }
    return 0;
}
