// Sound files of the game data from sources the builder makes itself: tones
// and noise bursts of known frequency and length, encoded to Ogg Vorbis with
// libvorbisenc, in the ordinary form (archive 14) and the streamed form
// (archive 40: a first file and one file per further segment).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kx9/data_builder.h"

namespace kel::gamedata {

// Interleaved float samples with their layout.
struct SoundSamples {
    uint32_t rate = 44100;
    uint32_t channels = 1;
    std::vector<float> samples;
    uint32_t Frames() const { return channels ? static_cast<uint32_t>(samples.size() / channels) : 0; }
};

// Appends a sine of `hz` for `seconds` at `amplitude`, with 2 ms ramps at
// both ends so it starts and stops without a click.
void AppendTone(SoundSamples& s, double hz, double seconds, double amplitude);
// Appends white noise of `seconds` at `amplitude`, from a fixed seed.
void AppendNoise(SoundSamples& s, double seconds, double amplitude, uint32_t seed);
void AppendSilence(SoundSamples& s, double seconds);

// The Ogg pages of the stream, in order; the first pages hold only the
// three Vorbis headers.
struct OggPages {
    std::vector<kx9peer::Bytes> pages;
    size_t headerPages = 0;
};
OggPages EncodeVorbis(const SoundSamples& s, float quality = 0.4f);
kx9peer::Bytes JoinPages(const OggPages& pages, size_t from, size_t to);

// The ordinary file: the header (frames, rate, channels, no segments) and the
// whole stream.
kx9peer::Bytes OrdinarySoundFile(const SoundSamples& s, const OggPages& pages);

// The streamed files: [0] is the first file (header, segment table, segment
// 0 = the headers and the first audio pages), [i] segment i's bytes alone.
// Segments are cut at page boundaries, about `pagesPerSegment` audio pages
// each; segment i's group is SegmentGroup(id, i).
std::vector<kx9peer::Bytes> StreamedSoundFiles(int32_t id, const OggPages& pages, size_t pagesPerSegment);
uint32_t SegmentGroup(int32_t id, uint32_t segment);

// The sounds of <dir>/sounds/*.txt (format at the top of the source) into
// archives 14 and 40.
void AddSoundGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);

}  // namespace kel::gamedata
