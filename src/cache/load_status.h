// The answer of a cache request or a decoder that may not be done yet.
#pragma once

namespace kel {

enum class LoadStatus { kNotYet, kReady, kFailed };

}  // namespace kel
