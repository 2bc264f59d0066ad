// The mixer against a bare loop that sums the same float buffers with the
// same gains, and Vorbis decoding through a decoder slot's worker against
// libvorbisfile's ov_read on the same stream. Read the rows as ratios. The
// bare sum walks 64 sounds as long as the mixer's, a pass further each time
// as the voices' cursors do: summed from a window that stays in the caches,
// it measured the caches of a loaded machine, not the mixer.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <vector>

#include "audio/audio_device.h"
#include "audio/voice_mixer.h"
#include "audio/vorbis_worker.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "gamedata/sound_encoder.h"

namespace {

using namespace kel;

// Times four loops in two pairs whose item counts match, so that each pair divides into a ratio.
// The first pair mixes 64 voices: MixerRig sets them up once and each iteration runs one pass and
// drains the master, while the bare loop adds the same samples into two plain arrays. The second
// pair decodes one shared Vorbis stream, opened afresh in every iteration, and counts the frames
// that come out. Setup that is not part of the comparison stays ahead of the timed loops.
constexpr int kVoices = 64;
constexpr uint32_t kFrames = 4096;
// Frames of each voice's sound: eight passes.
constexpr uint32_t kSoundFrames = kFrames * 8;
// Both mixing benchmarks fill their buffers from this ramp, so they sum identical input. It climbs
// from 0 to 0.096 and starts again every 97 frames.
float SoundSample(uint32_t k) {
    return 0.001f * static_cast<float>(k % 97);
}

struct MixerRig {
    MixerRig() : device(registry), mixer(device, DeviceConfig{64, 44100, 4096, 1024}) {
        // The category comes before the voices because each of them is routed to Bus(6) below.
        mixer.AddCategory(1.0f, 6, 44100, 0, {});
        for (int i = 0; i < kVoices; ++i) {
            SharedRef<AudioBuffer> sound = MakeShared<AudioBuffer>(kSoundFrames, 1, 44100, SampleFormat::kF32Planar);
            for (uint32_t k = 0; k < sound->CapacityFrames(); ++k) sound->ChannelData(0)[k] = SoundSample(k);
            sound->CommitWritten(sound->CapacityFrames());
            MixerVoice& v = mixer.voices[i];
            v.format = &SampleFormat::kF32Planar;
            v.source = MakeShared<BufferCursor>(sound, 0, 44100);
            v.category = mixer.Bus(6);
            v.volume.store(0.5f);
            v.pan.store(0.0f);
            v.repeatsLeft.store(-1);
            v.state.store(3);
            sounds.push_back(sound);
        }
    }
    // Declaration order matters: the device is built from the registry and the mixer from the
    // device, and destruction runs the other way round.
    ThreadRegistry registry;
    AudioDevice device;
    VoiceMixer mixer;
    std::vector<SharedRef<AudioBuffer>> sounds;
};

void BM_MixerPass64Voices(benchmark::State& state) {
    MixerRig rig;
    AudioBuffer& master = *rig.mixer.masterBus->buffer;
    for (auto _ : state) {
        rig.mixer.MixPass(0.0001f);
        benchmark::DoNotOptimize(master.ChannelData(0)[0]);
        // Empties the master after each pass, inside the timer, so that output does not pile up
        // from one iteration to the next.
        master.Consume(master.FramesReadable(0), true);
    }
    // One item is one frame of one voice: 64 * 4096 = 262144 per iteration, the same count as in
    // the bare sum.
    state.SetItemsProcessed(state.iterations() * kVoices * kFrames);
}
BENCHMARK(BM_MixerPass64Voices);

void BM_BareSum64Buffers(benchmark::State& state) {
    std::vector<std::vector<float>> sources(kVoices, std::vector<float>(kSoundFrames));
    for (auto& s : sources)
        for (uint32_t k = 0; k < kSoundFrames; ++k) s[k] = SoundSample(k);
    std::vector<float> left(kFrames), right(kFrames);
    uint32_t offset = 0;
    for (auto _ : state) {
        for (const auto& voice : sources) {
            const float* s = voice.data() + offset;
            // 0.70710677 is 1/sqrt(2), so with the volume of 0.5 each side gets a gain of about
            // 0.354.
            const float gl = 0.5f * 0.70710677f, gr = 0.5f * 0.70710677f;
            for (uint32_t k = 0; k < kFrames; ++k) {
                left[k] += s[k] * gl;
                right[k] += s[k] * gr;
            }
        }
        // The window moves by one pass and wraps after eight: 28672 + 4096 = 32768, which gives 0.
        // The offset is therefore at most 28672 and a full window always fits in the source.
        offset = (offset + kFrames) % kSoundFrames;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        // The loop above adds to what is there, so both sides must be cleared before the next
        // iteration.
        std::memset(left.data(), 0, kFrames * 4);
        std::memset(right.data(), 0, kFrames * 4);
    }
    state.SetItemsProcessed(state.iterations() * kVoices * kFrames);
}
BENCHMARK(BM_BareSum64Buffers);

const std::vector<uint8_t>& Stream() {
    // Encoded once, on the first call. Both decoding benchmarks call this before their loops,
    // which keeps the encoding out of the timings.
    static const std::vector<uint8_t> bytes = [] {
        gamedata::SoundSamples s;
        s.channels = 2;
        gamedata::AppendTone(s, 440, 10.0, 0.5);
        const gamedata::OggPages pages = gamedata::EncodeVorbis(s);
        return gamedata::JoinPages(pages, 0, pages.pages.size());
    }();
    return bytes;
}

void BM_VorbisThroughSlot(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Stream();
    uint64_t frames = 0;
    for (auto _ : state) {
        SharedRef<VorbisWorker> worker = MakeShared<VorbisWorker>();
        DecoderSlot slot(worker);
        slot.SetResultCallback([&](ByteBuffer& m) {
            // Only frame results of at least 16 bytes count. Bytes 5 to 8 hold the frame count,
            // high byte first: 0, 0, 4, 0 adds 1024.
            if (m.Length() >= 16 && m.Data()[0] == kResultFrame) frames += static_cast<uint32_t>(m.Data()[5]) << 24 |
                                                                           static_cast<uint32_t>(m.Data()[6]) << 16 |
                                                                           static_cast<uint32_t>(m.Data()[7]) << 8 |
                                                                           m.Data()[8];
        });
        // The open message is one type byte followed by the entire stream, hence the extra byte.
        ByteBuffer open(bytes.size() + 1);
        open.Data()[0] = kVorbisOpen;
        std::memcpy(open.Data() + 1, bytes.data(), bytes.size());
        worker->OnMessage(open);
        // Called directly on the benchmark's thread, after the message is delivered and with the
        // callback already in place to count the results.
        worker->DecodeStep();
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_VorbisThroughSlot)->Unit(benchmark::kMillisecond);

struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

size_t MemRead(void* out, size_t size, size_t n, void* source) {
    auto* f = static_cast<MemoryFile*>(source);
    // The position never passes the end, so the subtraction cannot wrap. With 10 bytes left a
    // request for 4096 copies 10, and the next one copies 0, which the library takes as the end of
    // the stream.
    const size_t take = std::min(size * n, f->bytes->size() - f->at);
    std::memcpy(out, f->bytes->data() + f->at, take);
    f->at += take;
    return size ? take / size : 0;
}

void BM_VorbisOvRead(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Stream();
    uint64_t frames = 0;
    // Room for 4096 frames of 16-bit stereo at 4 bytes each, which is also why the byte counts
    // from ov_read are divided by 4.
    std::vector<char> pcm(4096 * 4);
    for (auto _ : state) {
        MemoryFile file{&bytes, 0};
        OggVorbis_File vf;
        // With no seek callback the library treats the stream as unseekable and reads it straight
        // through. With no close callback, ov_clear leaves the MemoryFile alone.
        ov_callbacks callbacks{&MemRead, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("ov_open_callbacks refused the stream");
            return;
        }
        int section = 0;
        long n;
        while ((n = ov_read(&vf, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &section)) > 0) frames += n / 4;
        ov_clear(&vf);
    }
    // The count already spans all iterations, so it is not multiplied by them.
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_VorbisOvRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
