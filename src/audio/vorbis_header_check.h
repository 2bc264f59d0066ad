// The gate in front of the Vorbis decoder: the three header packets of an Ogg
// Vorbis stream are walked field by field before stb_vorbis may read them,
// because stb_vorbis trusts their counts and sizes when it allocates (a
// damaged setup header made it ask for 2^64 bytes and free a wild pointer).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// What one stream may make the decoder set up, in bytes: far above what any
// encoder's codebooks need, far below what a damaged count asks for.
inline constexpr uint64_t kVorbisSetupBudget = 8u << 20;
// The client plays mono and stereo at the sound files' rates.
inline constexpr uint32_t kVorbisMaxChannels = 2;
inline constexpr uint32_t kVorbisMinRate = 4000;
inline constexpr uint32_t kVorbisMaxRate = 96000;

// Throws KelException naming the packet, the field and its byte offset in
// `bytes` unless the stream starts with an identification, a comment and a
// setup header that are whole, read as the decoder reads them, and within
// the bounds above. Answers the number of bytes the three headers take.
size_t CheckVorbisHeaders(const uint8_t* bytes, size_t length);

}  // namespace kel
