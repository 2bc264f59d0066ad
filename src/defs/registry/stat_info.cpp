// The registry's stat list, read off the level curves of start-up record 9.
#include "defs/registry/stat_info.h"

#include "defs/registry/records/startup_record9.h"

namespace kel {

std::vector<StatInfo> StatsFromLevelCurves(const StartupRecord9& record) {
    std::vector<StatInfo> stats(record.curves.size());
    for (size_t i = 0; i < record.curves.size(); ++i) {
        const LevelCurve& curve = record.curves[i];
        StatInfo& stat = stats[i];
        stat.maxLevel = curve.levelLimit;
        // A negative base wraps, as the level sum does in unsigned words.
        stat.baseLevel = static_cast<uint32_t>(curve.levelBase);
        if (curve.table != nullptr) {
            const WordArray& entries = curve.table->entries;
            stat.thresholds.resize(entries.Count());
            for (uint64_t k = 0; k < entries.Count(); ++k) stat.thresholds[k] = entries[k];
        }
        stat.restricted = curve.capped;
        stat.valueCap = curve.cappedThreshold;
        stat.levelCap = static_cast<uint32_t>(curve.capLevel);
    }
    return stats;
}

}  // namespace kel
