// Result records of the graphics benchmark and their scores.
#include "gl/benchmark/benchmark_result.h"

namespace kel {

BenchmarkResult& BenchmarkResultList::FindOrInsert(int32_t id) {
    size_t at = 0;
    while (at < results.Size() && results[at].id < id) ++at;
    if (at < results.Size() && results[at].id == id) return results[at];
    BenchmarkResult fresh;
    fresh.id = id;
    results.Insert(results.begin() + at, fresh);
    return results[at];
}

const BenchmarkResult* BenchmarkResultList::Find(int32_t id) const {
    for (const BenchmarkResult& r : results)
        if (r.id == id) return &r;
    return nullptr;
}

bool BenchmarkResultList::AllFinished() const {
    for (const BenchmarkResult& r : results)
        if (r.state != 2) return false;
    return true;
}

int32_t BenchmarkScoreOf(const BenchmarkResult& result) {
    if (result.drewNothing) return result.frameNumber;
    if (!(result.elapsed > 0.0f)) return 0;
    return static_cast<int32_t>(static_cast<float>(result.countedFrames) / result.elapsed);
}

BenchmarkScores ScoresFromResults(const BenchmarkResultList& list) {
    BenchmarkScores scores;
    // The list is kept sorted by id, which is the order the table needs.
    for (const BenchmarkResult& r : list.results) scores.entries.push_back({r.id, BenchmarkScoreOf(r)});
    return scores;
}

}  // namespace kel
