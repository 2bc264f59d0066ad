// Filling the system information record from cpuid and sysinfo.
#include "platform/system_info.h"

#include <cpuid.h>
#include <sys/sysinfo.h>

#include <cstring>

#include "core/statics/singleton_slots.h"

namespace kel {

namespace {

// Reads the processor's identity with cpuid and the RAM size with sysinfo, and gives access to one
// process-wide record of such facts. The Fill without arguments gathers the real inputs and passes
// them to the other Fill, which does the decoding, so a substitute source goes through the same
// steps.
struct MachineCpuid final : SystemInfo::CpuidSource {
    void Query(uint32_t leaf, uint32_t regs[4]) override {
        __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
    }
};

}  // namespace

void TrimBlanksAndTabs(String& text, const char* bytes, size_t count) {
    // The zero is looked for within count, because the vendor text fills its 12 bytes and has no
    // terminator.
    const void* zero = std::memchr(bytes, 0, count);
    if (zero != nullptr) count = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
    size_t first = 0;
    while (first < count && (bytes[first] == ' ' || bytes[first] == '\t')) ++first;
    while (count > first && (bytes[count - 1] == ' ' || bytes[count - 1] == '\t')) --count;
    text.AssignRange(bytes + first, bytes + count);
}

void SystemInfo::Fill() {
    MachineCpuid cpu;
    struct sysinfo memory {};
    uint64_t total = 0;
    // totalram counts units of mem_unit bytes, hence the product; a failed call leaves the total,
    // and so memoryMiB, at 0.
    if (sysinfo(&memory) == 0) total = static_cast<uint64_t>(memory.totalram) * memory.mem_unit;
    Fill(cpu, total);
}

void SystemInfo::Fill(CpuidSource& cpu, uint64_t totalRamBytes) {
    uint32_t r[4];
    cpu.Query(0, r);
    char vendor[12];
    std::memcpy(vendor, &r[1], 4);
    // Leaf 0 gives the vendor in the order ebx, edx, ecx, so register 3 is copied before register
    // 2: "Genu", "ineI", "ntel".
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    cpu.Query(1, r);
    signature = r[0];
    basicFeaturesEcx = r[2];
    basicFeaturesEdx = r[3];

    cpu.Query(0x80000000u, r);
    uint32_t highest = r[0];
    if (highest > 0x80000000u) {
        cpu.Query(0x80000001u, r);
        extendedFeaturesEdx = r[3];
    }
    if (highest >= 0x80000004u) {
        char brand[48];
        for (uint32_t i = 0; i < 3; ++i) {
            cpu.Query(0x80000002u + i, r);
            std::memcpy(brand + 16 * i, r, 16);
        }
        TrimBlanksAndTabs(cpuBrand, brand, sizeof(brand));
    } else {
        cpuBrand.AssignRange(nullptr, nullptr);
    }
    TrimBlanksAndTabs(cpuVendor, vendor, sizeof(vendor));
    // Shifting by 20 divides by 1,048,576 and rounds down: 8,589,934,592 bytes become 8192.
    memoryMiB = static_cast<uint32_t>(totalRamBytes >> 20);
    platformName.AssignCString("Myr-Linux");
    platformKind = 3;
    platformMajor = 0;
    platformMinor = 0;
    reserved1 = 0;
    reserved2 = 0;
}

SystemInfo* CurrentSystemInfo() {
    return SystemInfoSlot.Get();
}

void SetCurrentSystemInfo(SystemInfo* info) {
    // Setting the current record again must do nothing, since Reset would free it before Set
    // stored it.
    if (info == SystemInfoSlot.Get()) return;
    SystemInfoSlot.Reset();
    if (info != nullptr) SystemInfoSlot.Set(info);
}

}  // namespace kel
