// The decoder path with any bytes: the input is cut into up to four segments,
// the first opened and the rest continued, as a streamed voice hands them
// over. Headers are checked before the decoder sees them; the worker never
// spins or reads past its blocks, every result it posts is well formed, the
// voice queues only chunks that fit their message, and never more than the
// look-ahead: a long segment is decoded as it is played.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio/voice_mixer.h"
#include "audio/vorbis_worker.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"

// Each refused stream is logged: the lines would only slow the search.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (FILE* sink = std::fopen("/dev/null", "w")) kel::Logger::Instance().SetOutput(sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t segments = 1 + data[0] % 4;
    ++data;
    --size;
    kel::SharedRef<kel::VorbisWorker> worker = kel::MakeShared<kel::VorbisWorker>();
    kel::DecoderSlot slot(worker);
    kel::MixerVoice voice;
    voice.voiceBuffer = std::make_unique<kel::AudioBuffer>(2048, 2, 44100, kel::SampleFormat::kF32Planar);
    uint64_t results = 0;
    // As the mixer's voice holds them: each queued chunk until it is played.
    slot.SetHoldingResultCallback([&](kel::ByteBuffer& m) {
        if (m.Length() < 5) std::abort();
        if (m.Data()[0] != 2 && m.Data()[0] != 20) std::abort();
        ++results;
        if (!voice.OnDecoded(m)) slot.ReleaseResults(1);
    });
    // Plays what is queued; the look-ahead is never passed.
    auto play = [&] {
        if (voice.chunkQueue.size() > static_cast<size_t>(kel::VorbisWorker::kLookAhead)) std::abort();
        for (const auto& chunk : voice.chunkQueue)
            if (chunk->Channels() < 1 || chunk->Channels() > 2 || chunk->FramesReadable(0) == 0) std::abort();
        slot.ReleaseResults(voice.chunkQueue.size());
        voice.chunkQueue.clear();
    };
    const size_t part = size / segments;
    for (size_t i = 0; i < segments; ++i) {
        const size_t from = i * part;
        const size_t n = i + 1 == segments ? size - from : part;
        kel::ByteBuffer command(n + 1);
        command.Data()[0] = i == 0 ? kel::kVorbisOpen : kel::kVorbisContinue;
        for (size_t k = 0; k < n; ++k) command.Data()[1 + k] = data[from + k];
        worker->OnMessage(command);
        // A step that posts nothing has used its input up.
        for (;;) {
            const uint64_t before = worker->ResultsPosted();
            worker->DecodeStep();
            play();
            if (worker->ResultsPosted() == before) break;
        }
    }
    if (worker->ResultsOut() != 0) std::abort();
    (void)results;
    return 0;
}
