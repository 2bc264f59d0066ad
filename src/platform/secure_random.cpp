// Per-thread ISAAC generators over the process-wide random source file that
// the start-up opens on "/dev/random". A read that returns fewer than four
// bytes takes that word from the thread's standard random device instead.
#include "platform/secure_random.h"

#include <atomic>
#include <memory>
#include <random>

#include "core/crypto/isaac.h"
#include "core/statics/random_source_file.h"
#include "core/statics/singleton_slots.h"

namespace kel {

namespace {

bool ReadRandomSourceFile(uint32_t& word) {
    const RandomSourceFile* file = RandomSourceFileSlot.Get();
    if (file == nullptr) return false;
    uint8_t bytes[4];
    if (file->Read(bytes, sizeof bytes) != sizeof bytes) return false;
    word = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return true;
}

std::atomic<SecureSeedReader> gSeedReader{nullptr};

struct ThreadRandom {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> distribution;
    std::unique_ptr<IsaacCipher> isaac;
};

ThreadRandom& CurrentThreadRandom() {
    thread_local ThreadRandom random;
    return random;
}

}  // namespace

void SetSecureSeedReader(SecureSeedReader reader) {
    gSeedReader.store(reader);
}

uint32_t NextThreadSecureRandom() {
    ThreadRandom& random = CurrentThreadRandom();
    if (!random.isaac) {
        SecureSeedReader reader = gSeedReader.load();
        if (reader == nullptr) reader = &ReadRandomSourceFile;
        uint32_t seed[4];
        for (uint32_t& word : seed)
            if (!reader(word)) word = random.distribution(random.device);
        random.isaac = std::make_unique<IsaacCipher>();
        random.isaac->Init(seed);
    }
    return random.isaac->Next();
}

}  // namespace kel
