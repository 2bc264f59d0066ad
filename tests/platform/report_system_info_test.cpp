// The system information record, from a scripted processor and from this one.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "platform/system_info.h"

namespace kel {
namespace {

// Leaves keyed by number; registers are given as 16-byte texts or words.
class ScriptedCpu final : public SystemInfo::CpuidSource {
public:
    // A leaf that was not scripted answers with four zeros.
    void Query(uint32_t leaf, uint32_t regs[4]) override {
        auto found = leaves.find(leaf);
        for (int i = 0; i < 4; ++i) regs[i] = found == leaves.end() ? 0 : found->second[i];
    }
    // The array type accepts only literals of 16 characters plus the terminator, so a text of
    // another length does not compile. The terminator itself is not copied.
    void SetText(uint32_t leaf, const char (&text)[17]) { std::memcpy(leaves[leaf].data(), text, 16); }
    std::map<uint32_t, std::array<uint32_t, 4>> leaves;
};

ScriptedCpu PaddedCpu() {
    ScriptedCpu cpu;
    // Vendor in EBX, EDX, ECX: " GenuineIntel" would need 13; use a padded one.
    uint32_t vendor[3];
    std::memcpy(vendor, " MyrCpu Inc ", 12);
    // Each leaf lists EAX, EBX, ECX, EDX, while the vendor text runs through EBX, EDX, ECX; hence
    // the third piece stands before the second.
    cpu.leaves[0] = {1, vendor[0], vendor[2], vendor[1]};
    cpu.leaves[1] = {0x000906EA, 0, 0x7FFAFBBF, 0xBFEBFBFF};
    // EAX gives the highest extended leaf. It must reach 0x80000004 for the three brand leaves to
    // be read.
    cpu.leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
    cpu.leaves[0x80000001u] = {0, 0, 0x121, 0x2C100800};
    cpu.SetText(0x80000002u, "   \tMyr Brand(R)");
    cpu.SetText(0x80000003u, " CPU 9 @ 3GHz \t ");
    // The zero byte ends the brand, so the words after it must not appear; the blanks before it
    // are trimmed together with those ending the previous leaf.
    cpu.SetText(0x80000004u, "  \0ignored after");
    return cpu;
}

TEST(SystemInfo, FillReadsTheLeavesTrimsTheTextsAndCountsMiB) {
    ScriptedCpu cpu = PaddedCpu();
    SystemInfo info;
    // The size is passed in bytes: 16 << 30 divided by 2^20 gives 16384 MiB.
    info.Fill(cpu, uint64_t{16} << 30);
    EXPECT_STREQ(info.cpuVendor.CStr(), "MyrCpu Inc");
    EXPECT_STREQ(info.cpuBrand.CStr(), "Myr Brand(R) CPU 9 @ 3GHz");
    EXPECT_EQ(info.memoryMiB, 16384u);
    EXPECT_EQ(info.signature, 0x000906EAu);
    EXPECT_EQ(info.basicFeaturesEcx, 0x7FFAFBBFu);
    EXPECT_EQ(info.basicFeaturesEdx, 0xBFEBFBFFu);
    EXPECT_EQ(info.extendedFeaturesEdx, 0x2C100800u);
    EXPECT_STREQ(info.platformName.CStr(), "Myr-Linux");
    EXPECT_EQ(info.platformKind, 3);
    EXPECT_EQ(info.unknown1, 1);
    EXPECT_EQ(info.unknown2, 1);
}

TEST(SystemInfo, WithoutBrandLeavesTheBrandIsEmptyAndFillingTwiceChangesNothing) {
    ScriptedCpu cpu = PaddedCpu();
    // The brand leaves are still scripted, but the highest leaf is now below them, so they must
    // not be used. Leaf 0x80000001 is still in range and its feature word is kept.
    cpu.leaves[0x80000000u] = {0x80000001u, 0, 0, 0};
    SystemInfo info;
    info.Fill(cpu, 1ull << 20);
    EXPECT_STREQ(info.cpuBrand.CStr(), "");
    EXPECT_EQ(info.extendedFeaturesEdx, 0x2C100800u);
    // A second fill must replace the texts, not append to them.
    info.Fill(cpu, 1ull << 20);
    EXPECT_STREQ(info.cpuVendor.CStr(), "MyrCpu Inc");
    EXPECT_EQ(info.memoryMiB, 1u);
}

TEST(SystemInfo, DescribesThisMachine) {
    SystemInfo info;
    info.Fill();
    EXPECT_GT(info.cpuVendor.Length(), 0u);
    EXPECT_GT(info.memoryMiB, 0u);
    EXPECT_NE(info.signature, 0u);
    SystemInfo again;
    again.Fill();
    EXPECT_STREQ(again.cpuBrand.CStr(), info.cpuBrand.CStr());
    // Compared in steps of 64 MiB, so small differences within a step pass: 16000 and 16050 both
    // give 250.
    EXPECT_EQ(again.memoryMiB / 64, info.memoryMiB / 64);
}

TEST(SystemInfo, TheCurrentRecordIsReplacedAndFreed) {
    // The slot has to be empty at the start. Both records below are handed over to it, and the
    // test deletes neither.
    ASSERT_EQ(CurrentSystemInfo(), nullptr);
    SetCurrentSystemInfo(new SystemInfo);
    SystemInfo* second = new SystemInfo;
    SetCurrentSystemInfo(second);  // the first is freed (the sanitizer build checks)
    EXPECT_EQ(CurrentSystemInfo(), second);
    SetCurrentSystemInfo(nullptr);
    EXPECT_EQ(CurrentSystemInfo(), nullptr);
}

}  // namespace
}  // namespace kel
