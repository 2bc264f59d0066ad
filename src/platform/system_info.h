// The process-wide description of the machine: processor vendor, brand and
// feature words, physical memory, and the platform name this build reports to
// the game's web services. Filled once on the main thread, then only read.
#pragma once

#include <cstdint>

#include "core/text/string.h"

namespace kel {

class SystemInfo {
public:
    // The raw cpuid leaves that Fill reads, so tests can hand in any processor.
    struct CpuidSource {
        virtual ~CpuidSource() = default;
        // eax, ebx, ecx, edx of one leaf (subleaf 0).
        virtual void Query(uint32_t leaf, uint32_t regs[4]) = 0;
    };

    void Fill();
    // Fill with another processor and memory figure (total RAM times unit).
    void Fill(CpuidSource& cpu, uint64_t totalRamBytes);

    String cpuBrand;
    String cpuVendor;
    int32_t unknown1 = 1;
    int32_t unknown2 = 1;
    uint32_t memoryMiB = 0;
    uint32_t basicFeaturesEcx = 0;
    uint32_t basicFeaturesEdx = 0;
    uint32_t extendedFeaturesEdx = 0;
    uint32_t signature = 0;
    String platformName;
    int32_t platformKind = 0;
    int32_t platformMajor = 0;
    int32_t platformMinor = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    uint8_t reservedFlag = 0;
    uint64_t date = 0;
    String text1;
    String text2;
    int32_t videoMemoryMiB = 0;
    uint8_t flag = 0;
};

// Blanks and tabs off both ends, the text cut at its first 0 byte.
void TrimBlanksAndTabs(String& text, const char* bytes, size_t count);

// The process-wide record; null until the application creates one.
SystemInfo* CurrentSystemInfo();
// Frees the current record, then makes `info` (owned, may be null) current.
void SetCurrentSystemInfo(SystemInfo* info);

}  // namespace kel
