// The GPU vendor codes that the GL device detects and the graphics settings'
// bounds depend on.
#pragma once

#include <cstdint>

namespace kel {

using GpuVendor = int32_t;
constexpr GpuVendor kGpuVendorUnknown = -1;
constexpr GpuVendor kGpuVendorAmd = 0;
constexpr GpuVendor kGpuVendorIntel = 1;
constexpr GpuVendor kGpuVendorNvidia = 2;
constexpr GpuVendor kGpuVendorImagination = 3;
constexpr GpuVendor kGpuVendorQualcomm = 4;
constexpr GpuVendor kGpuVendorArm = 5;
constexpr GpuVendor kGpuVendorBroadcom = 6;
constexpr GpuVendor kGpuVendorVivante = 7;

}  // namespace kel
