// Master index decoding and its RSA signature check: s ^ e mod n must be 65
// bytes whose last 64 are the Whirlpool digest of the count byte and entry
// table. Signers differ in the first byte, so it is not looked at.
#include "cache/client/master_index.h"

#include <cstring>
#include <new>

#include "cache/worker/whirlpool.h"
#include "core/memory/memory_manager.h"
#include "core/diag/kel_exception.h"

namespace kel {

// Decodes a master index reply and fills the entries only after the RSA signature over them has
// been checked. VerifyMasterIndex first clears the target, then reads the header, locates the
// signature behind the entry table, raises it to the key's exponent and compares the result with a
// Whirlpool digest of the signed bytes. Malformed lengths throw, while a signature that does not
// match returns false with no entries. The index object and its entries are built in MemAlloc
// storage, so they must be released through Delete and Clear, not with delete.
const char kMasterIndexModulusHex[] =
    "BE2838C3828D034D7733655BA2E3AC4867D4B4378A46A024952F87AA00CAE0B9"
    "525AA1D9FC3523B21B48D4BA205C321AF7094C34E992074E13DC6323ACBDA796"
    "4D2AF92ADB57CC7465EFC93EF2941229DE851311743314E7589CB2EE6275FED0"
    "6D9D3064B88F832196A501B201162AACBF0B382DA9E0F556B79D9F0EE83B8A94"
    "EDF7010EE4EE877D2528D04F9AB1A61692974226FB7395E57C45268DB51B7B2F"
    "755FC5DA50F334FF153A280B7528364A085D59FFB130D51033E62C3439DDE821"
    "584594A6820E5361BF1C149AFD2B0EA9C58A1BCB9CB42E2BC73CBD038612F693"
    "84D89A0557FD6BE516E3DB055B48B9F304ED9E9426C1C9A32D8FCBBA76827857"
    "11E6B7865BD2097A61FF2D5C8D09F61F3E00CC7F7AFD3D0768569994A4A1D679"
    "A18F4171277B5B55EAF9A66BBA53EC6626DFA59CDB6280D3DEDC871523873F73"
    "61B4A1370CB5ED242FE4A3841EE5BE2E0A26FE61483498355D670EAC2929376D"
    "04CFBA874C40489353BC1B8E1065D2A8232123EDE1632EF926D14670FF1392C0"
    "DC0304B0BA7D9BCDC66711E4A53B50E79AA958A75C4D20CBA7FBA0549A0516C9"
    "0704443C9DD68B07064401E5C1F60BB6A3C04CE5097B8CA40325F10EFEC2DAE2"
    "3F335937D268234DAD40BD64F5CE2FD7C58B5F8864415426FA72ECE4CF4F650D"
    "00A1329A9999D4C7680765809254194C9F32B5E23A3A5D487F07A076B8FA07A1";

namespace {

constexpr size_t kEntrySize = 80;

// Big-endian: the bytes 00 00 02 A1 give 673. The casts come before the shifts because a promoted
// int could not hold a high byte moved up by 24.
uint32_t ReadU32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

MasterIndexKey MasterIndexKey::FromHex(const char* exponentHex, const char* modulusHex) {
    MasterIndexKey key;
    key.exponent = BigInt::FromText(exponentHex, 16);
    key.modulus = BigInt::FromText(modulusHex, 16);
    return key;
}

MasterIndexKey MasterIndexKey::ProgramKey() {
    return FromHex("10001", kMasterIndexModulusHex);
}

MasterIndex* MasterIndex::Create() {
    void* storage = MemAlloc(sizeof(MasterIndex));
    if (storage == nullptr) throw std::bad_alloc();
    // Placement new pairs with the explicit destructor call and MemFree in Delete.
    return ::new (storage) MasterIndex();
}

void MasterIndex::Delete(MasterIndex* index) {
    if (index == nullptr) return;
    index->~MasterIndex();
    MemFree(index);
}

void MasterIndex::Clear() {
    for (MasterIndexEntry* entry : entries) {
        if (entry == nullptr) continue;
        entry->~MasterIndexEntry();
        MemFree(entry);
    }
    // The slots still hold freed pointers at this point; emptying the vector also makes Verified
    // false again.
    entries.Clear();
    highestArchiveId = 0;
}

bool VerifyMasterIndex(MasterIndex& out, const MasterIndexKey& key, const uint8_t* bytes, size_t count) {
    out.Clear();
    // Six bytes cover the first byte, the four length bytes and the entry count. This also keeps
    // count - 5 below from wrapping.
    if (count < 6) KEL_THROW("master index: %zu bytes cannot hold its header", count);
    const uint32_t payload = ReadU32At(bytes + 1);
    const uint32_t n = bytes[5];
    if (payload > count - 5)
        KEL_THROW("master index: payload of %u bytes passes the end of %zu", payload, count);
    // The signature covers the count byte and the entries. Two entries make 1 + 2 * 80 = 161
    // bytes, so the signature starts at offset 166, and a payload of 673 leaves 512 bytes for it.
    const uint64_t signedBytes = 1 + kEntrySize * n;
    if (payload <= signedBytes)
        KEL_THROW("master index: payload of %u bytes leaves no signature after %u entries", payload, n);
    // Set before the signature is checked, so it can be non-zero after a false return; Verified is
    // what tells whether entries exist.
    out.highestArchiveId = n - 1;  // n = 0 gives the all-ones id, as the count minus 1 does
    const uint8_t* signature = bytes + 5 + signedBytes;
    const size_t signatureLength = payload - signedBytes;
    if (key.modulus.IsNull() || key.exponent.IsNull()) return false;

    // A block longer than the modulus, or a value not below it, is no RSA result.
    const size_t modulusBytes = (key.modulus.BitCount() + 7) / 8;
    if (signatureLength > modulusBytes) return false;
    BigInt s = BigInt::FromBytes(signature, signatureLength);
    if (BigInt::Compare(s, key.modulus) >= 0) return false;
    const BigInt m = BigInt::PowMod(s, key.exponent, key.modulus);
    const String block = BigInt::ToBytes(m);
    // A zero first byte shortens the minimal encoding to 64 and fails here.
    if (block.Length() != 1 + Whirlpool::kDigestSize) return false;
    uint8_t digest[Whirlpool::kDigestSize];
    Whirlpool::Digest(bytes + 5, signedBytes, digest);
    // The comparison starts at the second byte of the 65 and covers the 64 digest bytes.
    if (std::memcmp(block.CStr() + 1, digest, sizeof digest) != 0) return false;

    // Room for the n entries and the closing empty slot.
    out.entries.Reserve(n + 1);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes + 6 + kEntrySize * i;
        void* storage = MemAlloc(sizeof(MasterIndexEntry));
        if (storage == nullptr) throw std::bad_alloc();
        MasterIndexEntry* entry = ::new (storage) MasterIndexEntry();
        // Stored before it is filled, so Clear frees it if a later step throws.
        out.entries.PushBack(entry);
        entry->crc = ReadU32At(p);
        entry->version = ReadU32At(p + 4);
        entry->masterValue1 = ReadU32At(p + 8);
        entry->masterValue2 = ReadU32At(p + 12);
        entry->digest.Resize(Whirlpool::kDigestSize);
        std::memcpy(entry->digest.Data(), p + 16, Whirlpool::kDigestSize);
    }
    // This slot makes Verified true even for a signed index with no entries, and Entry(n) returns
    // null.
    out.entries.PushBack(nullptr);
    return true;
}

}  // namespace kel
