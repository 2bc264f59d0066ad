// The sound builder. A source is <dir>/sounds/<id>-<name>.txt, one line each:
//   form ordinary|streamed|both   which archives get the sound
//   rate N / channels N           layout (default 44100, 1)
//   tone HZ SECONDS AMPLITUDE     a sine (in both channels when stereo)
//   noise SECONDS AMPLITUDE SEED  white noise
//   silence SECONDS
//   pages N                       audio pages per streamed segment (default 4)
// '#' starts a comment. Numbers in the file header are big-endian.
#include "gamedata/sound_encoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "gamedata/record_encoders.h"

namespace fs = std::filesystem;

namespace kel::gamedata {

namespace {

// Writes the highest byte first: 44100 is 0xAC44 and becomes 00 00 AC 44.
void PutSoundU32(kx9peer::Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The fixed part is 24 bytes, the four letters and five numbers, and each segment adds 8 more, a
// zero and its group id. The segment count comes before the table, so a reader knows how far the
// table runs and where the Ogg bytes begin.
void PutFileHeader(kx9peer::Bytes& out, uint32_t frames, uint32_t rate, uint32_t channels,
                   const std::vector<uint32_t>& segmentGroups) {
    out.insert(out.end(), {'K', 'E', 'L', 'A'});
    PutSoundU32(out, 0);
    PutSoundU32(out, frames);
    PutSoundU32(out, rate);
    PutSoundU32(out, channels);
    PutSoundU32(out, static_cast<uint32_t>(segmentGroups.size()));
    for (uint32_t g : segmentGroups) {
        PutSoundU32(out, 0);
        PutSoundU32(out, g);
    }
}

// The page only points into buffers that libogg reuses on later calls, so header and body are
// copied out at once, in the order they have in the stream.
kx9peer::Bytes PageBytes(const ogg_page& page) {
    kx9peer::Bytes b(page.header, page.header + page.header_len);
    b.insert(b.end(), page.body, page.body + page.body_len);
    return b;
}

constexpr uint32_t kSoundArchiveId = 14;
constexpr uint32_t kStreamArchiveId = 40;

// Finds the archive or appends an empty one. The reference points into the vector, so a later call
// that appends another archive can invalidate it; fetch it again after such a call.
kx9peer::SourceArchive& ArchiveOf(std::vector<kx9peer::SourceArchive>& archives, uint32_t id) {
    for (auto& a : archives)
        if (a.id == id) return a;
    archives.push_back(kx9peer::SourceArchive{});
    archives.back().id = id;
    return archives.back();
}

// Refuses an id the archive already holds, whether from another source or from this builder. This
// also catches a sound whose own id equals a further segment's group, such as sound 10301 against
// segment 1 of sound 3.
void AddGroup(kx9peer::SourceArchive& archive, uint32_t id, kx9peer::Bytes bytes) {
    for (const auto& g : archive.groups)
        if (g.id == id)
            throw SourceError("sound group " + std::to_string(id) + " of archive " + std::to_string(archive.id) +
                              " is given twice");
    kx9peer::SourceGroup group;
    group.id = id;
    group.files[0] = std::move(bytes);
    archive.groups.push_back(std::move(group));
}

}  // namespace

void AppendTone(SoundSamples& s, double hz, double seconds, double amplitude) {
    // The length uses the rate set at this moment, so 0.5 seconds at 44100 is 22050 frames.
    // Samples already appended are not converted when the rate changes later.
    const uint32_t frames = static_cast<uint32_t>(std::lround(seconds * s.rate));
    // The ramp length in frames, kept as a fraction: 88.2 at 44100.
    const double ramp = 0.002 * s.rate;
    for (uint32_t i = 0; i < frames; ++i) {
        double env = 1.0;
        if (i < ramp) env = i / ramp;
        // Taking the smaller of the two ramps lets them overlap in a tone shorter than 4 ms, which
        // then peaks below full amplitude instead of jumping. The last frame has the factor 1 /
        // ramp, not zero.
        if (frames - i < ramp) env = std::min(env, (frames - i) / ramp);
        const float v = static_cast<float>(amplitude * env * std::sin(2.0 * M_PI * hz * i / s.rate));
        for (uint32_t c = 0; c < s.channels; ++c) s.samples.push_back(v);
    }
}

void AppendNoise(SoundSamples& s, double seconds, double amplitude, uint32_t seed) {
    const uint32_t frames = static_cast<uint32_t>(std::lround(seconds * s.rate));
    // Xorshift never leaves zero, so a seed of 0 is replaced by 1 and gives the same noise as seed
    // 1.
    uint32_t x = seed ? seed : 1;
    for (uint32_t i = 0; i < frames; ++i) {
        // xorshift32: the same noise on every build.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Scales the 32-bit state to the range -1 to 1 before the amplitude is applied: the
        // largest state gives exactly 1, and a state of 1 gives nearly -1.
        const float v = static_cast<float>(amplitude * (static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0));
        for (uint32_t c = 0; c < s.channels; ++c) s.samples.push_back(v);
    }
}

void AppendSilence(SoundSamples& s, double seconds) {
    // The frame count is rounded before it is multiplied by the channels, so the interleaved
    // samples always grow by whole frames.
    s.samples.resize(s.samples.size() + static_cast<size_t>(std::lround(seconds * s.rate)) * s.channels, 0.0f);
}

// Feeds the samples through libvorbisenc and packs the packets into Ogg pages, held separately so
// that the ordinary and the streamed form can both be cut from one encoding.
OggPages EncodeVorbis(const SoundSamples& s, float quality) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Variable bitrate at the given quality. A refused layout is reported only after the info
    // struct is cleared, as the throw skips the clean-up at the end.
    if (vorbis_encode_init_vbr(&vi, static_cast<long>(s.channels), static_cast<long>(s.rate), quality) != 0) {
        vorbis_info_clear(&vi);
        throw SourceError("libvorbisenc refuses " + std::to_string(s.channels) + " channels at " +
                          std::to_string(s.rate) + " Hz");
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The stream serial number is a constant, so it brings no difference between two builds of the
    // same sound.
    ogg_stream_init(&os, 1);
    OggPages out;
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) out.pages.push_back(PageBytes(page));
    // The flush above forced the three header packets out, so audio starts on a new page and this
    // count marks the border that StreamedSoundFiles relies on.
    out.headerPages = out.pages.size();

    const uint32_t frames = s.Frames();
    uint32_t at = 0;
    bool eos = false;
    while (!eos) {
        // Takes up to 1024 frames a turn; 2500 frames go in as 1024, 1024 and 452, and the turn
        // after that finds n at 0.
        const uint32_t n = std::min<uint32_t>(1024, frames - at);
        if (n == 0) {
            // Writing zero frames tells the encoder that the input has ended. It then releases the
            // remaining blocks and marks the last packet, which in turn marks the last page and
            // ends the outer loop.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            // The encoder wants one array per channel, so the interleaved samples are split here.
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t c = 0; c < s.channels; ++c) buffer[c][i] = s.samples[(at + i) * s.channels + c];
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            at += n;
        }
        // One write may complete no block or several, so blocks, packets and pages are each
        // drained until none is left before more samples go in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
                ogg_stream_packetin(&os, &packet);
                // pageout gives a page when enough data has gathered or the stream ends, so the
                // number of audio pages depends on the encoded size, not directly on the duration.
                while (ogg_stream_pageout(&os, &page) != 0) {
                    out.pages.push_back(PageBytes(page));
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    // The info struct goes last because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Joins the pages of the half-open range from..to. An end past the last page is clipped, and an
// empty range gives no bytes.
kx9peer::Bytes JoinPages(const OggPages& pages, size_t from, size_t to) {
    kx9peer::Bytes b;
    for (size_t i = from; i < to && i < pages.pages.size(); ++i)
        b.insert(b.end(), pages.pages[i].begin(), pages.pages[i].end());
    return b;
}

kx9peer::Bytes OrdinarySoundFile(const SoundSamples& s, const OggPages& pages) {
    kx9peer::Bytes out;
    PutFileHeader(out, s.Frames(), s.rate, s.channels, {});
    kx9peer::Bytes stream = JoinPages(pages, 0, pages.pages.size());
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Segment 0 lives under the sound's own id and further ones in a block of a hundred per sound:
// sound 3 uses 3, 10301, 10302 and so on, while sound 4 continues at 10401.
uint32_t SegmentGroup(int32_t id, uint32_t segment) {
    return segment == 0 ? static_cast<uint32_t>(id) : 10000 + static_cast<uint32_t>(id) * 100 + segment;
}

std::vector<kx9peer::Bytes> StreamedSoundFiles(int32_t id, const OggPages& pages, size_t pagesPerSegment) {
    // With 0 pages per segment the range loop below would stop advancing and never end, so at
    // least one page is taken.
    pagesPerSegment = std::max<size_t>(pagesPerSegment, 1);
    // Segment 0 holds the headers and the first audio pages.
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t from = 0;
    // The header pages come on top of the audio pages. With 2 header pages, 10 pages in all and 4
    // per segment, the ranges are 0..6 and 6..10.
    size_t to = std::min(pages.pages.size(), pages.headerPages + pagesPerSegment);
    while (from < pages.pages.size()) {
        ranges.emplace_back(from, to);
        from = to;
        to = std::min(pages.pages.size(), from + pagesPerSegment);
    }
    // Keeps the segment numbers inside the sound's block of a hundred groups, so they cannot run
    // into the next id's block.
    if (ranges.size() > 99) throw SourceError("sound " + std::to_string(id) + " needs more than 99 segments");
    // The table in the first file names every segment, so all group ids are worked out before any
    // file is written.
    std::vector<uint32_t> groups;
    for (uint32_t i = 0; i < ranges.size(); ++i) groups.push_back(SegmentGroup(id, i));
    std::vector<kx9peer::Bytes> files;
    for (size_t i = 0; i < ranges.size(); ++i) {
        kx9peer::Bytes file;
        // Only the first file has a header, and its frames, rate and channels are written as 0,
        // unlike in the ordinary file.
        if (i == 0) PutFileHeader(file, 0, 0, 0, groups);
        kx9peer::Bytes seg = JoinPages(pages, ranges[i].first, ranges[i].second);
        file.insert(file.end(), seg.begin(), seg.end());
        files.push_back(std::move(file));
    }
    return files;
}

void AddSoundGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    const fs::path folder = fs::path(dir) / "sounds";
    if (!fs::is_directory(folder)) return;
    // Keyed by id, so the sounds are built in id order whatever order the directory gives, and a
    // repeated id is noticed before anything is encoded.
    std::map<int32_t, fs::path> sources;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".txt") continue;
        const std::string stem = entry.path().stem().string();
        // atoi stops at the first character that is no digit, so "12-bell" gives 12. It also gives
        // 0 for a name without a number, which is why the first character is checked next.
        const int32_t id = std::atoi(stem.c_str());
        if (stem.empty() || !std::isdigit(static_cast<unsigned char>(stem[0])))
            throw SourceError(entry.path().string() + ": the name must start with the sound id");
        if (!sources.emplace(id, entry.path()).second)
            throw SourceError("sound " + std::to_string(id) + " is given twice");
    }
    for (const auto& [id, path] : sources) {
        std::ifstream in(path);
        SoundSamples s;
        std::string form = "ordinary";
        size_t pagesPerSegment = 4;
        std::string line;
        int lineNo = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            // Without a '#', find gives npos and the whole line is kept.
            line = line.substr(0, line.find('#'));
            std::istringstream words(line);
            std::string word;
            if (!(words >> word)) continue;
            double a = 0, b = 0, c = 0;
            const std::string where = path.string() + ":" + std::to_string(lineNo);
            if (word == "form") {
                words >> form;
                if (form != "ordinary" && form != "streamed" && form != "both")
                    throw SourceError(where + ": form is ordinary, streamed or both");
            } else if (word == "rate") {
                // Rate and channels act on the sample lines below them, so they belong before the
                // first tone, noise or silence. The form and pages lines are used only after the
                // whole file is read, so their place does not matter.
                words >> s.rate;
            } else if (word == "channels") {
                words >> s.channels;
                if (s.channels < 1 || s.channels > 2) throw SourceError(where + ": 1 or 2 channels");
            } else if (word == "pages") {
                words >> pagesPerSegment;
            } else if (word == "tone" && (words >> a >> b >> c)) {
                AppendTone(s, a, b, c);
            } else if (word == "noise" && (words >> a >> b >> c)) {
                // The seed passes through a double, which holds every 32-bit whole number exactly.
                AppendNoise(s, a, b, static_cast<uint32_t>(c));
            } else if (word == "silence" && (words >> a)) {
                AppendSilence(s, a);
            } else {
                throw SourceError(where + ": cannot read '" + line + "'");
            }
        }
        if (s.Frames() == 0) throw SourceError(path.string() + ": the sound has no samples");
        const OggPages pages = EncodeVorbis(s);
        if (form == "ordinary" || form == "both")
            AddGroup(ArchiveOf(archives, kSoundArchiveId), static_cast<uint32_t>(id), OrdinarySoundFile(s, pages));
        if (form == "streamed" || form == "both") {
            std::vector<kx9peer::Bytes> files = StreamedSoundFiles(id, pages, pagesPerSegment);
            // Fetched after the ordinary sound was added, since that step may append an archive
            // and move this one.
            kx9peer::SourceArchive& streams = ArchiveOf(archives, kStreamArchiveId);
            for (uint32_t i = 0; i < files.size(); ++i) AddGroup(streams, SegmentGroup(id, i), std::move(files[i]));
        }
    }
    // Segment groups of different sounds interleave with plain ids, so building in id order does
    // not leave the groups sorted.
    for (auto& a : archives)
        if (a.id == kSoundArchiveId || a.id == kStreamArchiveId)
            std::sort(a.groups.begin(), a.groups.end(),
                      [](const kx9peer::SourceGroup& x, const kx9peer::SourceGroup& y) { return x.id < y.id; });
}

}  // namespace kel::gamedata
