// MasterIndex: the signed root of the cache, one entry per archive with the
// CRC-32, version and Whirlpool digest of the archive's index. Its entries are
// filled only when the RSA signature over the entry table checks out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers/vector.h"
#include "core/containers/zero_array.h"
#include "core/math/big_int.h"

namespace kel {

struct MasterIndexEntry {
    uint32_t crc = 0;
    uint32_t version = 0;
    ByteArray digest;  // 64 bytes
    uint32_t masterValue1 = 0;
    uint32_t masterValue2 = 0;
};

// The key that signs master indexes: modulus and exponent. A setting: the
// program's own key is the default, and tests or a private server give another.
struct MasterIndexKey {
    BigInt exponent;
    BigInt modulus;

    // From texts in hexadecimal; throws kel::KelException for a bad text.
    static MasterIndexKey FromHex(const char* exponentHex, const char* modulusHex);
    // The program's built-in 4096-bit key, exponent 65537.
    static MasterIndexKey ProgramKey();
};

// The modulus of the program's built-in key, 1024 hexadecimal digits.
extern const char kMasterIndexModulusHex[];

// Main thread only (the cache client's).
class MasterIndex {
public:
    MasterIndex() = default;
    ~MasterIndex() { Clear(); }
    MasterIndex(const MasterIndex&) = delete;
    MasterIndex& operator=(const MasterIndex&) = delete;

    // Deletes every entry and the object made by Create.
    static MasterIndex* Create();
    static void Delete(MasterIndex* index);

    void Clear();
    // Archive ids with an entry: entries hold one more, empty, slot at the end.
    bool Verified() const { return !entries.Empty(); }
    const MasterIndexEntry* Entry(uint32_t archive) const {
        return archive < entries.Size() ? entries[archive] : nullptr;
    }

    uint32_t highestArchiveId = 0;
    Vector<MasterIndexEntry*> entries;
};

// Decodes the bytes of a master index reply into out and checks the signature
// with key: true, with N + 1 entry slots, when it holds. A signature that does
// not check out leaves out without entries and answers false. Bytes too short
// for their own header or entry table throw kel::KelException.
bool VerifyMasterIndex(MasterIndex& out, const MasterIndexKey& key, const uint8_t* bytes, size_t count);

}  // namespace kel
