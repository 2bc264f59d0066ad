// Sound files: the header, the ordinary form's decode on a decoder slot and
// the streamed form's segment loading.
#include "audio/sound_asset.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_device.h"
#include "audio/voice_mixer.h"
#include "audio/vorbis_header_check.h"
#include "audio/vorbis_worker.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"

namespace kel {

namespace {

// Polls an ordinary sound may wait on its decoder without any answer before
// it fails, so a slot that never answers cannot hold the sound for ever.
constexpr int32_t kDecodeIdlePolls = 600;

// Big-endian, so the bytes 00 00 01 02 give 258. The length check comes before the first byte is
// touched, so a short file throws and is never read past.
uint32_t SoundHeaderU32(const uint8_t* bytes, size_t length, size_t at, int32_t id) {
    if (at + 4 > length)
        KEL_THROW("sound %d: the header ends at byte %zu, before offset %zu", id, length, at);
    return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
           static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

}  // namespace

SoundFileHeader ReadSoundFileHeader(const uint8_t* bytes, size_t length, int32_t id, bool streamed) {
    if (length < 4 || std::memcmp(bytes, "KELA", 4) != 0)
        KEL_THROW("sound %d: the file does not start with KELA", id);
    // Bytes 4 to 7 are skipped: frames, rate, channels and the segment count sit at 8, 12, 16 and
    // 20, and the table starts at 24.
    SoundFileHeader h;
    h.frames = SoundHeaderU32(bytes, length, 8, id);
    h.rate = SoundHeaderU32(bytes, length, 12, id);
    h.channels = SoundHeaderU32(bytes, length, 16, id);
    const uint32_t n = SoundHeaderU32(bytes, length, 20, id);
    // The count is kept as an int and the table's end as a 32-bit offset.
    if (24 + static_cast<uint64_t>(n) * 8 > length || n > INT32_MAX || 24 + static_cast<uint64_t>(n) * 8 > UINT32_MAX)
        KEL_THROW("sound %d: the segment table of %u entries runs past the file's %zu bytes", id, n, length);
    // Sized only after the table is known to fit in the file, so a false count cannot cause a huge
    // allocation.
    h.segmentGroups.resize(n);
    // Table entries are 8 bytes and only the second word of each is kept. With n = 3 the groups
    // are read at 28, 36 and 44, and the encoded data starts at 48.
    for (uint32_t i = 0; i < n; ++i)
        h.segmentGroups[i] = static_cast<int32_t>(SoundHeaderU32(bytes, length, 24 + i * 8 + 4, id));
    h.dataOffset = 24 + n * 8;
    if (streamed) {
        if (n == 0) KEL_THROW("sound %d: a streamed sound with no segments", id);
    } else {
        if (h.channels < 1 || h.channels > 2)
            KEL_THROW("sound %d: channel count %u at offset 16 is not 1 or 2", id, h.channels);
        // Dividing the limit avoids a 32-bit wrap that frames times channels could have. The
        // channel check above must stay first, since it rules out a division by zero.
        if (h.frames == 0 || h.frames > kMaxSoundFrames / h.channels)
            KEL_THROW(
                "sound %d: frame count %u at offset 8 is out of bounds: %u channels of it pass the sound "
                "cache's %lld bytes",
                id, h.frames, h.channels, static_cast<long long>(kSoundCacheBytes));
        if (h.rate < kMinSoundRate || h.rate > kMaxSoundRate)
            KEL_THROW("sound %d: sample rate %u at offset 12 is out of bounds", id, h.rate);
    }
    return h;
}

SoundAsset::SoundAsset(bool streamed, AudioMixer* mixer)
    : streamed_(streamed), mixer_(mixer), data_(MakeShared<SoundData>()) {}

SoundAsset::~SoundAsset() {
    ReleaseDecoder();
}

// Takes lock_ and then DeviceMutex, the same order as the loading path; the reverse order
// elsewhere could deadlock. The caller must not hold lock_, which is not recursive. The callback
// holds a raw pointer to this object, so it is cleared before the slot goes back.
void SoundAsset::ReleaseDecoder() {
    if (decoder_) {
        std::lock_guard<std::mutex> lock(lock_);
        decoder_->SetResultCallback(nullptr);
        std::lock_guard<std::mutex> device(DeviceMutex());
        if (mixer_ && mixer_->device) mixer_->device->ReleaseDecoderSlot(decoder_);
        decoder_ = nullptr;
    }
}

void SoundAsset::Init(SoundFileSource* source, int32_t id) {
    source_ = source;
    id_ = id;
    status_ = kLoading;
}

// A streamed sound may start once three segments are in. One with fewer becomes ready through
// kComplete. An ordinary sound leaves segmentIndex_ at 0, so for it only kComplete counts.
bool SoundAsset::IsReady() const {
    return status_ == kComplete || (status_ == kLoading && segmentIndex_ > 2);
}

int64_t SoundAsset::SizeBytes() const {
    const size_t count = data_->Count();
    if (count == 0) return 0;
    int64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        SharedRef<AudioBuffer> b = data_->At(i);
        if (b) sum += static_cast<int64_t>(b->CapacityBytes()) * b->Channels();
    }
    // While segments are still arriving the whole is estimated from the average so far: 3 of 10
    // loaded with 3000 bytes between them counts as 10 * 1000 = 10000.
    if (streamed_ && segmentIndex_ != segmentCount_)
        return segmentCount_ * (sum / static_cast<int64_t>(count));
    return sum;
}

void SoundAsset::Fail(int32_t status, const char* why) {
    Logger::Instance().Log("audio: sound %d (%s) cannot be played: %s", id_,
                           streamed_ ? "streamed" : "ordinary", why);
    status_ = status;
    requestsDone_ = true;
    segmentIndex_ = 0;
}

// The slot was opened on a raw pointer into fileData_, so it is given back before that reference
// is dropped. Fail comes last and sets the final status.
void SoundAsset::Refuse(const char* why) {
    ReleaseDecoder();
    fileData_.Reset();
    Fail(kBadData, why);
}

// A streamed sound takes as many segments as are at hand in one call, while an ordinary one tries
// its single file once. After that the same call checks how far an ordinary decode has come.
void SoundAsset::Poll() {
    while (status_ == kLoading && !(streamed_ && requestsDone_) && source_) {
        const uint32_t archive = streamed_ ? kStreamArchive : kSoundArchive;
        uint32_t group = static_cast<uint32_t>(id_);
        // Segment 0 is the group named by the sound's own id; later ones come from the table. The
        // index stays in range because LoadSegment leaves kLoading once the last segment is
        // appended.
        if (streamed_ && segmentIndex_ > 0) group = static_cast<uint32_t>(segmentGroups_[segmentIndex_]);
        SharedRef<ByteBuffer> file;
        const LoadStatus s = source_->RequestFile(archive, group, file);
        if (s == LoadStatus::kNotYet) break;
        if (s == LoadStatus::kFailed || !file) {
            status_ = kMissing;
            requestsDone_ = true;
            break;
        }
        if (streamed_) {
            LoadSegment(file);
        } else {
            LoadOrdinary(file);
            // With no decoder slot free the status is still kLoading, so without this break the
            // loop would spin on the same file.
            break;
        }
    }
    // fileData_ doubles as the mark of a decode in progress. A sound can already be kComplete, and
    // playing, while the rest of it is still being decoded.
    if ((status_ == kDecoding || status_ == kComplete) && fileData_) {
        std::lock_guard<std::mutex> lock(lock_);
        SharedRef<AudioBuffer> buffer = data_->At(0);
        if (status_ == kDecoding && buffer && buffer->FramesReadable(0) > 14336) status_ = kComplete;
        // The count starts at the header's size, so it meets the file length when the encoded part
        // is used up: a 1000-byte file with data at 24 needs 976 more bytes reported.
        if (consumedBytes_ >= static_cast<int64_t>(fileData_->Length())) {
            // Counts polls since the last result, as OnDecoded sets it back to 0. The 601st in a
            // row gives up, and whatever was decoded until then is kept.
            FinishDecoding();
        } else if (++idlePolls_ > kDecodeIdlePolls) {
            FinishDecoding();
            if (status_ == kComplete && framesDecoded_ == 0) Fail(kBadData, "its decoder never answered");
        }
    }
}

// Claims the slot before parsing, so a lack of slots costs no parsing. lock_ is held to the end:
// OnDecoded needs it too, so no result is applied before the buffer and the counters are set.
void SoundAsset::LoadOrdinary(const SharedRef<ByteBuffer>& file) {
    format_ = &SampleFormat::kF32Planar;
    consumedBytes_ = 0;
    std::lock_guard<std::mutex> lock(lock_);
    DecoderSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> device(DeviceMutex());
        if (mixer_ && mixer_->device) slot = mixer_->device->AcquireDecoderSlot();
    }
    // No slot free: the file is asked for again at the next poll.
    if (slot == nullptr) return;
    SoundFileHeader h;
    try {
        h = ReadSoundFileHeader(file->Data(), file->Length(), id_, false);
        CheckVorbisHeaders(file->Data() + h.dataOffset, file->Length() - h.dataOffset);
    } catch (const KelException& e) {
        // The slot is not in decoder_ yet and has no callback, so handing it back to the device is
        // the whole cleanup.
        std::lock_guard<std::mutex> device(DeviceMutex());
        mixer_->device->ReleaseDecoderSlot(slot);
        Fail(kBadData, e.Message());
        return;
    }
    decoder_ = slot;
    SoundAsset* self = this;
    slot->SetResultCallback([self](ByteBuffer& message) { self->OnDecoded(message); });
    consumedBytes_ += h.dataOffset;
    dataOffset_ = h.dataOffset;
    fileData_ = file;
    // The decoded sound must be buffer 0, where Poll, OnDecoded and FinishDecoding look for it.
    data_->Clear();
    data_->Append(MakeShared<AudioBuffer>(h.frames, h.channels, h.rate, SampleFormat::kF32Planar));
    idlePolls_ = 0;
    slot->Open(file->Data(), static_cast<int32_t>(h.dataOffset),
               static_cast<int32_t>(file->Length() - h.dataOffset));
    status_ = kDecoding;
    // A file with no encoded bytes has nothing to wait for.
    if (file->Length() == h.dataOffset) Fail(kBadData, "the file holds no encoded data");
}

// Poll calls this with lock_ held, which is why the slot is released inline: ReleaseDecoder would
// lock it again.
void SoundAsset::FinishDecoding() {
    SharedRef<AudioBuffer> buffer = data_->At(0);
    if (buffer) {
        // Frames the header promised but the decoder did not deliver are marked written, so the
        // buffer counts as full: 940 of 1000 decoded commits 60 more.
        const uint32_t missing = buffer->FramesFree(0);
        if (missing > 0) buffer->CommitWritten(missing);
    }
    if (decoder_) {
        decoder_->SetResultCallback(nullptr);
        std::lock_guard<std::mutex> device(DeviceMutex());
        if (mixer_ && mixer_->device) mixer_->device->ReleaseDecoderSlot(decoder_);
        decoder_ = nullptr;
    }
    status_ = kComplete;
    fileData_.Reset();
    // Must follow the kComplete above, which would otherwise hide the failure.
    if (framesDecoded_ == 0) Fail(kBadData, "the decoder found no sound in it");
}

// Segment 0 carries the header and the table, so the copy starts behind them. Later files are
// encoded data from their first byte, hence dataOffset_ going back to 0 after each append.
void SoundAsset::LoadSegment(const SharedRef<ByteBuffer>& file) {
    format_ = &SampleFormat::kVorbis;
    if (segmentIndex_ == 0) {
        SoundFileHeader h;
        try {
            h = ReadSoundFileHeader(file->Data(), file->Length(), id_, true);
            // Segment 0 opens the decoder: its headers are checked before any voice plays it.
            CheckVorbisHeaders(file->Data() + h.dataOffset, file->Length() - h.dataOffset);
        } catch (const KelException& e) {
            Fail(kBadData, e.Message());
            return;
        }
        segmentCount_ = static_cast<int32_t>(h.segmentGroups.size());
        segmentGroups_ = std::move(h.segmentGroups);
        dataOffset_ = h.dataOffset;
    }
    // The min keeps the subtraction from wrapping when a file is shorter than the offset; the
    // segment is then empty.
    const uint32_t size =
        static_cast<uint32_t>(file->Length() - std::min<uint64_t>(dataOffset_, file->Length()));
    SharedRef<AudioBuffer> segment = MakeShared<AudioBuffer>(size, 1, 0, SampleFormat::kVorbis);
    if (size > 0) std::memcpy(segment->Bytes(), file->Data() + dataOffset_, size);
    segment->CommitWritten(size);
    // Appended only when filled and committed, because a voice can pick the buffer up as soon as
    // it is in the list.
    data_->Append(segment);
    dataOffset_ = 0;
    ++segmentIndex_;
    if (segmentIndex_ >= segmentCount_) {
        status_ = kComplete;
        segmentIndex_ = 0;
        requestsDone_ = true;
    }
}

// Message layout: kind at 0, bytes consumed at 1, frame count at 5, channel count at 9,
// interleaved floats from 16. Malformed messages are dropped.
void SoundAsset::OnDecoded(ByteBuffer& message) {
    std::lock_guard<std::mutex> lock(lock_);
    const uint64_t length = message.Length();
    const uint8_t* p = message.Data();
    if (length < 5) return;
    auto u32 = [p](size_t at) {
        return static_cast<uint32_t>(p[at]) << 24 | static_cast<uint32_t>(p[at + 1]) << 16 |
               static_cast<uint32_t>(p[at + 2]) << 8 | p[at + 3];
    };
    idlePolls_ = 0;
    if (p[0] == kResultConsumed) {
        consumedBytes_ += u32(1);
        return;
    }
    if (p[0] != kResultFrame || length < 16) return;
    // Counted before the frame is checked, so a dropped frame still moves the decode towards its
    // end.
    consumedBytes_ += u32(1);
    const uint32_t frames = u32(5);
    const uint32_t stride = p[9];
    // Worked in 64 bits so that a large frame count cannot wrap. 1024 stereo frames need 16 + 8192
    // = 8208 bytes.
    if (stride == 0 || 16 + static_cast<uint64_t>(frames) * stride * 4 > length) return;
    SharedRef<AudioBuffer> buffer = data_->At(0);
    if (!buffer) return;
    // Frames beyond the count the header announced are discarded.
    const uint32_t n = std::min(frames, buffer->FramesFree(0));
    const float* samples = reinterpret_cast<const float*>(p + 16);
    const uint32_t cap = buffer->CapacityFrames();
    for (uint32_t c = 0; c < buffer->Channels(); ++c) {
        float* dst = buffer->ChannelData(c);
        const uint32_t at = buffer->WritePosition(c);
        // A buffer channel the decoder did not deliver takes the last one it did, so mono output
        // fills both sides of a stereo buffer.
        const uint32_t sc = std::min(c, stride - 1);
        for (uint32_t k = 0; k < n; ++k) std::memcpy(&dst[(at + k) % cap], &samples[sc + k * stride], 4);
    }
    // Counted only once the samples are in place: a voice may be reading.
    buffer->CommitWritten(n);
    framesDecoded_ += n;
}

}  // namespace kel
