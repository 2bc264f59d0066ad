// Font metrics and start-up record files from outside. The first byte picks
// the decoder: 0 a font, 1 to 8 the start-up groups 1, 3, 4, 6, 7, 9, 10, 12
// in that order; the rest is the file. Selectors from 9 up are free for
// further definition file decoders.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "defs/registry/records/font_metrics.h"
#include "defs/registry/records/startup_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The damaged-record log lines would only slow the run down.
    static FILE* const quiet = [] {
        FILE* f = std::fopen("/dev/null", "w");
        kel::Logger::Instance().SetOutput(f);
        return f;
    }();
    (void)quiet;
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    kel::ByteBuffer file(size - 1);
    file.WriteBytes(data + 1, size - 1);
    file.SetPosition(0);
    if (selector == 0) {
        kel::FontMetrics font;
        try {
            font.Decode(file, 1);
        } catch (const kel::KelException&) {
            // A damaged font must come back empty.
            if (font.glyphs.count != 0 || font.kerning) __builtin_trap();
        }
        return 0;
    }
    if (selector <= kel::kStartupRecordGroups.size()) {
        kel::StartupRecords records;
        const int32_t group = kel::kStartupRecordGroups[selector - 1];
        if (!kel::DecodeStartupRecordOrDefaults(group, file, records)) return 0;
        // A whole level-curve record points only into its own tables or the default one.
        if (records.record9)
            for (const auto& curve : records.record9->curves)
                if (curve.table != nullptr && curve.table != &kel::DefaultLevelTable()) {
                    bool own = false;
                    for (const auto& t : records.record9->tables) own |= t.get() == curve.table;
                    if (!own) __builtin_trap();
                }
    }
    return 0;
}
