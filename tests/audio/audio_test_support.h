// What the audio tests share: sound files made by the game-data builder's
// encoder, served from memory as the update client would, a main-thread
// loop that delivers the decoders' results, and a small DFT.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_system.h"
#include "audio/sound_asset.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "core/text/byte_buffer.h"
#include "gamedata/sound_encoder.h"

namespace kel::audiotest {

// A source whose files never arrive: sounds are asked for and wait.
class NeverArrivingSounds final : public SoundFileSource {
public:
    LoadStatus RequestFile(uint32_t, uint32_t, SharedRef<ByteBuffer>&) override { return LoadStatus::kNotYet; }
};

// A running audio system on SDL's dummy driver whose files never arrive,
// every volume at half; stopped with its threads when it goes.
struct DummyAudio {
    DummyAudio() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::array<VolumeSource, 5> volumes;
        for (auto& v : volumes) v = [] { return 0.5f; };
        audio = std::make_unique<AudioSystem>(&files, &threads, volumes, AudioSystem::MusicFinished());
    }
    ~DummyAudio() { Stop(); }
    void Stop() {
        audio.reset();
        threads.StopAllWorkers();
    }

    ThreadRegistry threads;
    NeverArrivingSounds files;
    std::unique_ptr<AudioSystem> audio;
};

class MemorySoundSource final : public SoundFileSource {
public:
    LoadStatus RequestFile(uint32_t archive, uint32_t group, SharedRef<ByteBuffer>& out) override {
        ++requests;
        auto it = files.find({archive, group});
        if (it == files.end()) return held ? LoadStatus::kNotYet : LoadStatus::kFailed;
        out = MakeShared<ByteBuffer>(it->second.size());
        if (!it->second.empty()) std::memcpy(out->Data(), it->second.data(), it->second.size());
        return LoadStatus::kReady;
    }
    void AddOrdinary(int32_t id, const gamedata::SoundSamples& s) {
        files[{kSoundArchive, static_cast<uint32_t>(id)}] =
            gamedata::OrdinarySoundFile(s, gamedata::EncodeVorbis(s));
    }
    void AddStreamed(int32_t id, const gamedata::SoundSamples& s, size_t pages) {
        auto parts = gamedata::StreamedSoundFiles(id, gamedata::EncodeVorbis(s), pages);
        for (uint32_t i = 0; i < parts.size(); ++i)
            files[{kStreamArchive, gamedata::SegmentGroup(id, i)}] = parts[i];
    }

    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> files;
    // Absent files are "not yet" rather than missing.
    bool held = false;
    int requests = 0;
};

inline gamedata::SoundSamples Tone(double hz, double seconds, uint32_t rate = 44100, uint32_t channels = 1,
                                   double amplitude = 0.5) {
    gamedata::SoundSamples s;
    s.rate = rate;
    s.channels = channels;
    gamedata::AppendTone(s, hz, seconds, amplitude);
    return s;
}

// The amplitude of `hz` in `count` samples of one channel from `from`, by one
// DFT bin under a Hann window (so a tone 100 Hz away does not leak in).
inline double ToneLevel(const std::vector<float>& samples, size_t from, size_t count, double hz,
                        double rate) {
    double re = 0, im = 0, weight = 0;
    for (size_t i = 0; i < count && from + i < samples.size(); ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count));
        const double a = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += w * samples[from + i] * std::cos(a);
        im += w * samples[from + i] * std::sin(a);
        weight += w;
    }
    return weight > 0 ? 2.0 * std::sqrt(re * re + im * im) / weight : 0.0;
}

// The largest level of `hz` over 50 ms windows across [from, from + count):
// a capture may hold a short gap where the machine was too busy to mix in
// time, which a level over the whole span would average in.
inline double PeakToneLevel(const std::vector<float>& samples, size_t from, size_t count, double hz,
                            double rate) {
    const size_t window = static_cast<size_t>(rate / 20);
    double best = 0;
    for (size_t at = from; at + window <= from + count && at + window <= samples.size(); at += window / 2)
        best = std::max(best, ToneLevel(samples, at, window, hz, rate));
    return best;
}

inline double Rms(const std::vector<float>& samples, size_t from, size_t count) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i, ++n) sum += samples[i] * samples[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// What SDL's disk driver has written to `path` so far: 16-bit stereo frames
// as two float channels.
inline void ReadCapture(const std::string& path, std::vector<float>& left, std::vector<float>& right) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    left.clear();
    right.clear();
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        int16_t l, r;
        std::memcpy(&l, &bytes[i], 2);
        std::memcpy(&r, &bytes[i + 2], 2);
        left.push_back(l / 32768.0f);
        right.push_back(r / 32768.0f);
    }
}

inline size_t CapturedFrames(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<size_t>(n / 4);
}

// Runs `step` every 5 ms until `done` or the deadline; false on time-out.
template <typename Step, typename Done>
bool RunUntil(Step step, Done done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace kel::audiotest
