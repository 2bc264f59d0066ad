// The mixer core: category buses, the mixing pass with its ranking, the
// streamed voices' chunk path and the "MixerWorker" job.
#include "audio/voice_mixer.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_device.h"
#include "audio/vorbis_worker.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "platform/crash_guard.h"

namespace kel {

// One lock for all voices, held through a mixing pass and while a decoder result is handed to a
// voice. Where locks nest it comes after DeviceMutex and before a voice's chunkLock.
std::mutex& VoiceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Multiplies up the parent chain and clamps at every level, so a parent at 1.5 counts as 1.0 and a
// bus at 0.5 below it gives 0.5. The weight is not part of it.
float MixBus::EffectiveVolume() const {
    float v = volume.load(std::memory_order_relaxed);
    if (parent) v *= parent->EffectiveVolume();
    v = std::min(v, 1.0f);
    return std::max(v, 0.0f);
}

// A bus counts as within itself, since the walk starts at this one.
bool MixBus::IsWithin(int32_t busId) const {
    for (const MixBus* b = this; b != nullptr; b = b->parent.Get())
        if (b->id == busId) return true;
    return false;
}

MixerVoice::MixerVoice() = default;

VoiceMixer::VoiceMixer(AudioDevice& owner, const DeviceConfig& config)
    : device(owner), maxAudible(config.maxAudible) {
    // Bus 0 has no parent and is in the list before any category, so categories naming parent 0
    // find it. Voices mix into its buffer.
    masterBus = MakeShared<MixBus>(0, 1.0f, config.sampleRate);
    masterBus->buffer = std::make_unique<AudioBuffer>(static_cast<uint32_t>(config.masterFrames), 2,
                                                      static_cast<uint32_t>(config.sampleRate),
                                                      SampleFormat::Mixer());
    buses.push_back(masterBus);
    for (MixerVoice& v : voices) {
        v.device = &owner;
        v.voiceBuffer = std::make_unique<AudioBuffer>(2048, 2, static_cast<uint32_t>(config.sampleRate),
                                                      SampleFormat::Mixer());
        v.output = masterBus;
    }
}

// The worker's tick reaches into this mixer, so its thread is stopped before the members go.
VoiceMixer::~VoiceMixer() {
    if (worker) worker->Registry()->StopAndJoin(*worker);
    worker.Reset();
}

void VoiceMixer::StartWorker(AudioMixer& audioMixer) {
    SharedRef<MixerWorker> job = MakeShared<MixerWorker>(audioMixer);
    // No block to be had: the mixer goes on without its thread, as below.
    if (!job) return;
    job->SetTickPeriod(1);
    try {
        StartNamedWorkerThread(device.Registry(), "MixerWorker", job);
        // Set only once the thread has started, so the destructor never tries to join one that did
        // not.
        worker = job;
    } catch (const std::exception&) {
        // The mixer exists without its thread; the device still opens.
    }
}

// An id already present is left as it is. A parent must be added before its children: an unknown
// parentId leaves the bus without a parent, scaled by nothing above it. The source is called with
// busesLock held, so it must not call back into Bus or AddCategory.
void VoiceMixer::AddCategory(float weight, int32_t id, int32_t rate, int32_t parentId, const VolumeSource& source) {
    std::lock_guard<std::mutex> lock(busesLock);
    for (const SharedRef<MixBus>& b : buses)
        if (b->id == id) return;
    SharedRef<MixBus> bus = MakeShared<MixBus>(id, weight, rate);
    for (const SharedRef<MixBus>& b : buses)
        if (b->id == parentId) {
            bus->parent = b;
            break;
        }
    if (source) {
        bus->volumeSource = source;
        // Right from the start, not only from the mixer's next tick.
        bus->volume.store(source(), std::memory_order_relaxed);
    }
    buses.push_back(bus);
}

SharedRef<MixBus> VoiceMixer::Bus(int32_t id) const {
    std::lock_guard<std::mutex> lock(busesLock);
    for (const SharedRef<MixBus>& b : buses)
        if (b->id == id) return b;
    return {};
}

// Called from the mixer's tick, so volume sources run on that thread as well and, as in
// AddCategory, under busesLock. Buses without a source keep the volume they were given.
void VoiceMixer::RefreshVolumes() {
    std::lock_guard<std::mutex> lock(busesLock);
    for (const SharedRef<MixBus>& b : buses)
        if (b->volumeSource) b->volume.store(b->volumeSource(), std::memory_order_relaxed);
}

// Once a second ranks the voices, then moves each playing one on and adds it to the master buffer.
// The caller holds DeviceMutex, which StartStream relies on when it claims a slot. Only voices in
// state 3 are mixed; 0 is free and 5 is finished.
void VoiceMixer::MixPass(float dt) {
    AudioBuffer& out = *masterBus->buffer;
    masterBus->framesMixed = 0;
    rankTimer -= dt;
    {
        std::lock_guard<std::mutex> lock(VoiceMutex());
        if (rankTimer <= 0.0f) {
            rankTimer = 1.0f;
            std::array<MixerVoice*, kVoices> order;
            for (int i = 0; i < kVoices; ++i) order[i] = &voices[i];
            // Insertion in place: a library sort may take a buffer from the
            // heap, and a pass on this thread allocates nothing. The list is
            // short and mostly in last second's order.
            for (int i = 1; i < kVoices; ++i) {
                // Sorts loudest first. Free voices carry -1 from ResetToFree and sink to the end,
                // and the strict comparison keeps equal ones in array order.
                MixerVoice* v = order[i];
                const float key = v->effectiveVolume.load();
                int j = i;
                for (; j > 0 && order[j - 1]->effectiveVolume.load() < key; --j) order[j] = order[j - 1];
                order[j] = v;
            }
            int rank = 0;
            for (MixerVoice* v : order) {
                // Only playing voices use up a rank.
                if (v->state.load() != 3) continue;
                ++rank;
                const int32_t type = v->soundType.load();
                // These two types are kept audible whatever their rank, though they still take a
                // place in the count.
                if (type == 10 || type == 11)
                    v->isVirtual.store(false);
                else if (rank < 58)
                    v->isVirtual.store(rank >= maxAudible);
                else
                    v->state.store(4);
            }
        }
        for (MixerVoice& v : voices) {
            if (v.state.load() == 0) continue;
            const float weight = v.category ? v.category->weight : 1.0f;
            // This value serves the ranking and the silence test only. It uses the category's
            // weight, while the gain further down uses the bus volumes instead.
            v.effectiveVolume.store(v.volume.load() * v.fadeVolume.load() * weight);
            if (v.state.load() != 3) continue;
            const bool streamed = v.format->encoded != 0;
            // With no slot free the voice stays in state 3 and asks again at the next pass.
            if (streamed && v.decoderSlot == nullptr) v.StartStream();
            // Within this pass only the ranking clears the flag, so a voice that gets loud again
            // can stay silent for up to a second.
            if (v.effectiveVolume.load() < 0.01f) v.isVirtual.store(true);
            if (!v.ended.load()) {
                if (!streamed) {
                    if (!v.source) continue;
                    // The end was reached in an earlier pass. With repeatsLeft at 2 the sound
                    // starts over and 1 is left; at 0 it finishes; a negative count is never
                    // lowered and loops without end.
                    if (static_cast<uint32_t>(v.source->offset) >= v.source->CapacityFrames()) {
                        v.source->offset = 0;
                        const int32_t left = v.repeatsLeft.load();
                        if (left == 0) {
                            v.state.store(5);
                            v.ended.store(true);
                            continue;
                        }
                        if (left > 0) v.repeatsLeft.store(left - 1);
                    }
                } else {
                    v.FeedStream();
                    if (v.ended.load()) continue;
                }
            } else if (v.voiceBuffer->FramesReadable(0) == 0) {
                v.state.store(5);
                continue;
            }
            // Tested after FeedStream, so a paused stream still fills its buffer and can resume
            // from it.
            if (v.state.load() != 3 || v.paused.load() || !v.category || !v.output) continue;
            const float gain = v.volume.load() * v.fadeVolume.load() * v.category->EffectiveVolume();
            const bool silent = v.isVirtual.load();
            if (!streamed) {
                if (!v.source) continue;
                SharedRef<BufferCursor> cursor = v.source;
                MixResult r;
                for (uint32_t c = 0; c < out.Channels(); ++c) {
                    // A mono source feeds both output channels from its channel 0.
                    const uint32_t sc = cursor->HasChannel(c) ? c : 0;
                    r = MixResult{};
                    MixChannel(out, *cursor, sc, c, gain, v.pan.load(), silent, r);
                    masterBus->framesMixed = std::max(masterBus->framesMixed, r.framesWritten);
                }
                // Moved once, after all channels, so that each of them reads from the same
                // position. The clamp below makes a finished sound stop exactly at its capacity,
                // where the next pass finds the end.
                cursor->offset += static_cast<int32_t>(r.framesConsumed);
                if (static_cast<uint32_t>(cursor->offset) > cursor->CapacityFrames())
                    cursor->offset = static_cast<int32_t>(cursor->CapacityFrames());
            } else {
                AudioBuffer& vb = *v.voiceBuffer;
                // Limited by both sides: 1024 frames free and 600 readable mix 600.
                const uint32_t n = std::min(out.FramesFree(0), vb.FramesReadable(0));
                if (!silent && n > 0) {
                    const uint32_t oc = out.CapacityFrames();
                    const uint32_t vc = vb.CapacityFrames();
                    for (uint32_t c = 0; c < out.Channels(); ++c) {
                        float* dst = out.ChannelData(c);
                        const float* src = vb.ChannelData(c);
                        const uint32_t wp = out.WritePosition(c);
                        const uint32_t rp = vb.ReadPosition(c);
                        // The two buffers are rings of different sizes, so each index wraps by its
                        // own capacity. Pan was already applied in FeedStream; only the gain is
                        // left to apply here.
                        for (uint32_t i = 0; i < n; ++i) dst[(wp + i) % oc] += gain * src[(rp + i) % vc];
                    }
                }
                masterBus->framesMixed = std::max(masterBus->framesMixed, n);
                // Consumed even when silent, so a virtual stream keeps its place in time.
                vb.Consume(n, true);
            }
        }
    }
    // Voices add on top of each other from the same write position, so the buffer moves on once,
    // by the longest contribution. Committing per voice would place them one after another.
    out.CommitWritten(masterBus->framesMixed);
}

// Leaves decoderSlot null when none is free, which makes MixPass try again. Otherwise the current
// segment is opened and segmentIndex moves to the one to send next.
void MixerVoice::StartStream() {
    DecoderSlot* slot = device->AcquireDecoderSlot();
    if (slot == nullptr) return;
    decoderSlot = slot;
    // ResetToFree raises the epoch too, so a result still under way for an earlier sound no longer
    // matches and cannot reach the new one.
    ++streamEpoch;
    const uint32_t epoch = streamEpoch;
    MixerVoice* self = this;
    // The voice holds each chunk it queues until it is played: the worker
    // decodes ahead only as far as the look-ahead.
    slot->SetHoldingResultCallback([self, epoch, slot](ByteBuffer& message) {
        // Main thread; a result of an earlier claim of this record is dropped.
        std::lock_guard<std::mutex> lock(VoiceMutex());
        // Each result is released exactly once: here when no chunk was queued, otherwise when
        // FeedStream has used the chunk up or ResetToFree clears the queue.
        const bool queued = self->streamEpoch == epoch && self->OnDecoded(message);
        if (!queued) slot->ReleaseResults(1);
    });
    silentPasses = 0;
    chunksThisRound = 0;
    if (!data) return;
    SharedRef<AudioBuffer> segment = data->At(static_cast<size_t>(segmentIndex));
    if (!segment) return;
    segmentIndex += 1;
    fedBytes = 0;
    segmentSize = static_cast<int32_t>(segment->CapacityBytes());
    slot->Open(segment->Bytes(), 0, segmentSize);
}

// Returns true only when a chunk was queued; the callback releases the result on false. Runs under
// VoiceMutex, which the callback takes. The layout is the one SoundAsset reads, with the sample
// rate at offset 10.
bool MixerVoice::OnDecoded(ByteBuffer& message) {
    // The worker builds these messages; a short one is dropped, never read past.
    const uint64_t length = message.Length();
    const uint8_t* p = message.Data();
    if (length < 5) return false;
    auto u32 = [p](size_t at) {
        return static_cast<uint32_t>(p[at]) << 24 | static_cast<uint32_t>(p[at + 1]) << 16 |
               static_cast<uint32_t>(p[at + 2]) << 8 | p[at + 3];
    };
    silentPasses = 0;
    if (p[0] == kResultConsumed) {
        fedBytes += static_cast<int32_t>(u32(1));
        return false;
    }
    if (p[0] != kResultFrame || length < 16) return false;
    const uint32_t consumed = u32(1);
    const uint32_t frames = u32(5);
    const uint32_t channels = p[9];
    const uint32_t rate = u32(10);
    // Added before the checks below, so a rejected frame still counts towards the end of the
    // segment.
    fedBytes += static_cast<int32_t>(consumed);
    if (channels == 0 || channels > 2 || frames == 0 || rate == 0 ||
        16 + static_cast<uint64_t>(frames) * channels * 4 > length)
        return false;
    auto chunk = std::make_unique<AudioBuffer>(frames, channels, rate, SampleFormat::Mixer());
    const float* samples = reinterpret_cast<const float*>(p + 16);
    for (uint32_t c = 0; c < channels; ++c) {
        float* dst = chunk->ChannelData(c);
        // Samples arrive interleaved and are split into planes: in stereo, frame 3 of channel 1 is
        // sample 7.
        for (uint32_t j = 0; j < frames; ++j) std::memcpy(&dst[j], &samples[j * channels + c], 4);
    }
    chunk->CommitWritten(frames);
    ++chunksThisRound;
    // Taken only for the push; the chunk is complete by then, so FeedStream never sees one half
    // filled.
    std::lock_guard<std::mutex> lock(chunkLock);
    chunkQueue.push_back(std::move(chunk));
    return true;
}

// Moves at most one chunk into the voice's buffer per pass, then decides whether to send the next
// segment, start the next round or end the voice.
void MixerVoice::FeedStream() {
    AudioBuffer& vb = *voiceBuffer;
    size_t queued;
    {
        std::lock_guard<std::mutex> lock(chunkLock);
        if (vb.FramesFree(0) > 0 && !chunkQueue.empty()) {
            AudioBuffer& chunk = *chunkQueue.front();
            MixResult r;
            for (uint32_t c = 0; c < vb.Channels(); ++c) {
                r = MixResult{};
                // Gain stays at 1 here because MixPass applies the volume when it reads the
                // buffer, so a volume change is heard at once, whereas pan is fixed from this
                // point on.
                MixChannel(vb, chunk, chunk.HasChannel(c) ? c : 0, c, 1.0f, pan.load(), isVirtual.load(), r);
            }
            vb.CommitWritten(r.framesWritten);
            const uint32_t take = std::min(r.framesConsumed, chunk.FramesReadable(0));
            chunk.Consume(take, false);
            if (chunk.FramesReadable(0) < 1) {
                chunkQueue.pop_front();
                // Played: the worker may decode one more.
                if (decoderSlot) decoderSlot->ReleaseResults(1);
            }
        }
        // Read after the pop and still under the lock, so the decisions below see the queue as
        // this pass leaves it.
        queued = chunkQueue.size();
    }
    if (decoderSlot == nullptr || !data) return;
    const int32_t segments = static_cast<int32_t>(data->Count());
    if (segmentIndex < segments) {
        // The next segment goes out only when the decoder has reported the current one fully
        // consumed: at 3900 of 4000 bytes it waits. The queue limit stops it from running far
        // ahead of playback.
        if (fedBytes >= segmentSize && queued < 50) {
            SharedRef<AudioBuffer> segment = data->At(static_cast<size_t>(segmentIndex));
            segmentIndex += 1;
            fedBytes = 0;
            segmentSize = static_cast<int32_t>(segment->CapacityBytes());
            silentPasses = 0;
            decoderSlot->Continue(segment->Bytes(), 0, segmentSize);
        } else if (fedBytes < segmentSize && queued == 0 && ++silentPasses > kDecoderAnswerPasses) {
            state.store(5);
            ended.store(true);
        }
        return;
    }
    // A round is over only when the decoder, the queue and the voice's buffer are all empty;
    // testing less would cut off the tail.
    if (vb.FramesReadable(0) == 0 && fedBytes >= segmentSize && queued == 0) {
        // Has the next pass send segment 0 again if the voice goes on. As for ordinary sounds, a
        // negative repeat count is never lowered.
        segmentIndex = 0;
        const int32_t left = repeatsLeft.load();
        // A round that decoded nothing would only repeat the refusal.
        if (left == 0 || chunksThisRound == 0) {
            state.store(5);
            ended.store(true);
        } else if (left > 0) {
            repeatsLeft.store(left - 1);
        }
        chunksThisRound = 0;
    } else if (fedBytes < segmentSize && queued == 0 && ++silentPasses > kDecoderAnswerPasses) {
        state.store(5);
        ended.store(true);
    }
}

// Takes neither DeviceMutex nor VoiceMutex, though it returns a slot and changes the epoch the
// callback compares, so the caller must hold both.
void MixerVoice::ResetToFree() {
    category.Reset();
    paused.store(false);
    // Must run before format is set to kNone below, or the queued chunks would never be released.
    // It also needs the slot, which is given up last.
    if (format->encoded) {
        std::lock_guard<std::mutex> lock(chunkLock);
        if (decoderSlot) decoderSlot->ReleaseResults(chunkQueue.size());
        chunkQueue.clear();
        voiceBuffer->SetRate(voiceBuffer->BaseRate());
    }
    // Below any real volume, so a free voice ranks behind the playing ones.
    effectiveVolume.store(-1.0f);
    source.Reset();
    format = &SampleFormat::kNone;
    data.Reset();
    pan.store(0.0f);
    repeatCount.store(0);
    volume.store(1.0f);
    fadeVolume.store(1.0f);
    repeatsLeft.store(0);
    ended.store(false);
    isVirtual.store(false);
    voiceBuffer->Reset();
    state.store(0);
    categoryId = 0;
    segmentIndex = 0;
    fedBytes = 0;
    segmentSize = 0;
    silentPasses = 0;
    chunksThisRound = 0;
    soundType.store(12);
    ++streamEpoch;
    if (decoderSlot) {
        // The callback points at this voice, so it is cleared before another user can claim the
        // slot.
        decoderSlot->SetResultCallback(nullptr);
        device->ReleaseDecoderSlot(decoderSlot);
        decoderSlot = nullptr;
    }
}

MixerWorker::MixerWorker(AudioMixer& audioMixer) : WorkerJob(1), audioMixer_(audioMixer) {}

namespace {
// An empty tag that gives this use of RunGuarded its own template instantiation.
struct MixerTickSite {};
}  // namespace

// DeviceMutex is held for the whole tick, so a sound claiming or returning a slot waits until it
// is over. Volumes are refreshed after the mix and so are first heard in the next pass.
void MixerWorker::Tick(uint64_t, float dt) {
    RunGuarded<MixerTickSite>([&] {
        std::lock_guard<std::mutex> lock(DeviceMutex());
        AudioDevice* device = audioMixer_.device.Get();
        if (!device || !device->Mixer() || device->State() != AudioDevice::kStateRunning) return;
        // A first tick can report a long gap; the ranking only needs seconds.
        device->Mixer()->MixPass(std::min(dt, 0.1f));
        device->Mixer()->RefreshVolumes();
        device->Pump(dt);
    });
}

bool AudioMixer::CreateCategories(const std::array<VolumeSource, 5>& sources) {
    if (!device || !device->Mixer()) return false;
    VoiceMixer& m = *device->Mixer();
    const int32_t rate = device->Config().sampleRate;
    struct Row {
        int32_t id;
        float weight;
        int32_t parent;
        int source;
    };
    // Parents stand before their children, as AddCategory needs: 13 comes before 15 and 14. A
    // source of -1 means none, so such a bus follows its parents; 15 is scaled through 13, then 4,
    // which reads sources[3].
    static constexpr Row kRows[] = {{1, 0.2f, 0, 0},   {2, 1.0f, 0, 1},   {3, 1.0f, 0, 2},   {4, 0.8f, 0, 3},
                                    {5, 1.0f, 0, 4},   {6, 1.0f, 1, -1},  {10, 1.0f, 1, -1}, {9, 1.0f, 1, -1},
                                    {11, 1.0f, 1, -1}, {12, 1.0f, 1, -1}, {7, 1.0f, 2, -1},  {13, 1.0f, 4, -1},
                                    {15, 1.0f, 13, -1}, {14, 1.0f, 13, -1}, {8, 1.0f, 5, -1}};
    for (const Row& r : kRows)
        m.AddCategory(r.weight, r.id, rate, r.parent, r.source >= 0 ? sources[r.source] : VolumeSource());
    return true;
}

// An unknown category and a missing device both give 0, the same as a muted one.
float AudioMixer::CategoryVolume(int32_t id) const {
    if (!device || !device->Mixer()) return 0.0f;
    SharedRef<MixBus> bus = device->Mixer()->Bus(id);
    return bus ? bus->EffectiveVolume() : 0.0f;
}

// Returns false for an id already in use and leaves that bus alone. An unknown parentId is not
// refused: the bus is created without a parent.
bool AudioMixer::AddCategory(int32_t id, int32_t parentId, float volume) {
    if (!device || !device->Mixer()) return false;
    VoiceMixer& m = *device->Mixer();
    if (m.Bus(id)) return false;
    m.AddCategory(1.0f, id, device->Config().sampleRate, parentId, VolumeSource());
    // A fixed volume, not a source: a script may set it later.
    if (SharedRef<MixBus> bus = m.Bus(id)) bus->volume.store(volume);
    return true;
}

}  // namespace kel
