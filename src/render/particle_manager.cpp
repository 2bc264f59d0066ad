// The particle manager's tables and its update. Type tables turn the
// authoring units (20 ms ticks, fixed-point speeds, lifetime percentages,
// ARGB colours) into seconds, world units and per-second rates.
#include "render/particle_manager.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <thread>

#include "core/threads/thread_pool.h"

namespace kel {
namespace {

uint32_t Argb2Rgba(uint32_t c) {
    // Moves alpha from the top byte to the bottom one: 0x80112233 becomes 0x11223380.
    return std::rotl(c, 8);
}

int32_t Channel(uint32_t rgba, int index) {
    return static_cast<int32_t>((rgba >> (24 - 8 * index)) & 0xFFu);
}

// The particle archive as the manager's definition source.
class ArchiveDefinitionSource final : public ParticleDefinitionSource {
public:
    explicit ArchiveDefinitionSource(ParticleDefinitions& tables) : tables_(tables) {}
    bool Load(std::vector<ParticleEmitterDefinition>& emitters,
              std::vector<ParticleEffectorDefinition>& effectors) override {
        if (!tables_.Load()) return false;
        // The tables are moved out, so a successful load hands the definitions over instead of
        // keeping a second copy in tables_.
        emitters = std::move(tables_.emitters);
        effectors = std::move(tables_.effectors);
        return true;
    }

private:
    ParticleDefinitions& tables_;
};

}  // namespace

void ParticleManager::UseDefinitionGroups(DefinitionGroupSource* groups) {
    archive_ = std::make_unique<ParticleDefinitions>(groups);
    // The source keeps a reference to *archive_, so the archive has to be made first. UpdateAll
    // asks a source only while both type tables are empty; once they are filled, a new source does
    // not change them.
    archiveSource_ = std::make_unique<ArchiveDefinitionSource>(*archive_);
    definitionSource = archiveSource_.get();
}

ParticleManager::ParticleManager(int32_t first, int32_t second) : arguments{first, second} {
    // hardware_concurrency may return 0 when the count is unknown; the floor of 4 covers that too.
    jobCount = std::max<int32_t>(4, static_cast<int32_t>(std::thread::hardware_concurrency()));
    systems.reserve(1024);
    // One future fewer than there are jobs, because the calling thread runs the last range itself.
    futures.resize(static_cast<size_t>(std::min(jobCount, 1024) - 1));
}

ParticleManager::~ParticleManager() {
    WaitForTasks();
    ReleaseGpuObjects();
    FreeDefinitionArrays();
}

void ParticleManager::AddSystem(ParticleUpdateTarget* system) {
    // A system listed twice would be updated twice a frame, possibly by two tasks at once.
    if (std::find(systems.begin(), systems.end(), system) == systems.end()) systems.push_back(system);
}

void ParticleManager::RemoveSystem(ParticleUpdateTarget* system) {
    auto it = std::find(systems.begin(), systems.end(), system);
    if (it == systems.end()) return;
    *it = systems.back();
    // The last system takes the freed place, so removal does not keep the order, and a system's
    // index may change between updates. The list does not own its systems: each must be removed
    // before it is destroyed.
    systems.pop_back();
}

void ParticleManager::ReleaseGpuObjects() {}

void ParticleManager::FreeDefinitionArrays() {
    emitterDefinitions = {};
    effectorDefinitions = {};
}

void ParticleManager::WaitForTasks() {
    // Waiting, unlike get(), leaves the future valid and a task's exception stored in it, so
    // UpdateAll can still collect it afterwards.
    for (std::future<void>& f : futures)
        if (f.valid()) f.wait();
}

void ParticleManager::RebuildEmitterTypes() {
    // With an unchanged count the entries are overwritten in place, so pointers handed out by
    // EmitterType stay valid. A different count invalidates them.
    if (emitterTypes.size() != emitterDefinitions.size()) {
        emitterTypes.clear();
        emitterTypes.resize(emitterDefinitions.size());
    }
    for (size_t i = 0; i < emitterDefinitions.size(); ++i) {
        const ParticleEmitterDefinition& d = emitterDefinitions[i];
        // Starts from the defaults each time, so the target, size and colour fields skipped below
        // do not keep values from an earlier build.
        ParticleEmitterType t;
        // Times given as percentages refer to the longest lifetime: lifetimeMax 250 is 5 seconds,
        // and 40 percent of it is an age of 2 seconds.
        const float lifetime = static_cast<float>(d.lifetimeMax) * 0.02f;
        const auto percentOfLife = [&](int32_t p) { return static_cast<float>(p) * 0.01f * lifetime; };
        t.typeNumber = static_cast<uint32_t>(i);
        t.yawOffset = d.angleAMin;
        t.yawLimit = d.angleAMax;
        t.pitchOffset = d.angleBMin;
        t.pitchLimit = d.angleBMax;
        t.rateMin = static_cast<float>(d.rateMin) * 0.78125f;
        t.rateMax = static_cast<float>(d.rateMax) * 0.78125f;
        t.lifetimeMin = static_cast<float>(d.lifetimeMin) * 0.02f;
        t.lifetimeMax = lifetime;
        constexpr float kSpeedUnit = 0.00019073486328125f;
        t.speedMin = static_cast<float>(d.speedMin) * kSpeedUnit;
        t.speedMax = static_cast<float>(d.speedMax) * kSpeedUnit;
        const float target = static_cast<float>(d.targetSpeed) * kSpeedUnit;
        // A target of -1 means none, and speeds that already equal the target need no
        // acceleration.
        if (d.targetSpeed != -1 && !(t.speedMin == t.speedMax && t.speedMax == target)) {
            const float end = percentOfLife(d.targetTime);
            t.targetSpeed = target;
            t.accelerationEndAge = end == 0.0f ? FLT_MIN : end;
            t.acceleration = (target - (t.speedMin + t.speedMax) / 2.0f) / end;
        }
        t.speedFalloffMode = d.falloffMode;
        float factor = static_cast<float>(d.falloffFactor);
        // In mode 1 a stored 25600 becomes 1; the other modes divide by 256 once more and give
        // 0.00390625.
        if (d.falloffFactor != 0) {
            factor *= 1.0f / 25600.0f;
            if (d.falloffMode != 1) factor *= 1.0f / 256.0f;
        }
        t.speedFalloffFactor = std::max(factor, 0.0f);

        const int32_t sizeMin = d.sizeMin * 4, sizeMax = d.sizeMax * 4;
        t.sizeMin = static_cast<float>(sizeMin);
        t.sizeMax = static_cast<float>(sizeMax);
        if (d.finalSize != -1 && !(d.sizeMin == d.sizeMax && d.sizeMax == d.finalSize)) {
            t.finalSize = static_cast<float>(d.finalSize * 4);
            t.sizeChangeEndAge = d.sizeTime == -1 ? FLT_MIN : percentOfLife(d.sizeTime);
            // The rate runs from the middle of the start range to the final size. Sizes 3 to 6
            // with a final size of 10 become 12 to 24 and 40; the middle is 18, so over 2 seconds
            // the rate is 11 a second.
            t.sizeRate = static_cast<float>(d.finalSize * 4 - (sizeMin + ((sizeMax - sizeMin) >> 1))) /
                         t.sizeChangeEndAge;
        }

        uint32_t c1 = Argb2Rgba(d.colourA), c2 = Argb2Rgba(d.colourB);
        // When the second start colour has no alpha, and the first has none either or alphaTime is
        // 0, both are made opaque. This must come before the channels are split, which read the
        // changed alpha.
        if ((c2 & 0xFFu) == 0 && ((c1 & 0xFFu) == 0 || d.alphaTime == 0)) {
            c1 |= 0xFFu;
            c2 |= 0xFFu;
        }
        t.startColour1 = c1;
        t.startColour2 = c2;
        t.correlatedColour = d.correlatedColour;
        for (int c = 0; c < 4; ++c) {
            t.channelMin[c] = Channel(c1, c);
            t.channelMax[c] = Channel(c2, c);
            t.channelRange[c] = t.channelMax[c] - t.channelMin[c];
            // Correlated colours keep the order of the two start colours, so a channel may run
            // downwards; otherwise the ends are swapped to make min the smaller.
            if (!t.correlatedColour && t.channelMin[c] > t.channelMax[c])
                std::swap(t.channelMin[c], t.channelMax[c]);
        }
        // Start colours equal to the final colour as stored fade to 0, that
        // is to transparent black.
        const bool sameAsStored = d.colourA == d.colourB && d.colourA == static_cast<uint32_t>(d.finalColour);
        if (d.finalColour != -1) {
            const uint32_t f = sameAsStored ? 0u : Argb2Rgba(static_cast<uint32_t>(d.finalColour));
            t.finalColour = f;
            t.colourFadeEndAge = d.colourTime == -1 ? FLT_MIN : percentOfLife(d.colourTime);
            t.alphaFadeEndAge = d.alphaTime == -1 ? FLT_MIN : percentOfLife(d.alphaTime);
            if (c1 == f && c2 == f) {
                t.finalColour = 0;
            } else {
                if (d.colourTime != -1)
                    for (int c = 0; c < 3; ++c) {
                        // The fade is measured from the middle of the start range: channels 100 to
                        // 140 have a mean of 120, so reaching 20 in 2 seconds takes a rate of -50
                        // a second.
                        const float mean = static_cast<float>(t.channelMin[c] + t.channelMax[c]) / 2.0f;
                        t.colourRate[c] = (static_cast<float>(Channel(f, c)) - mean) / t.colourFadeEndAge;
                    }
                if (d.alphaTime != -1) {
                    const float mean = static_cast<float>(t.channelMin[3] + t.channelMax[3]) / 2.0f;
                    const float rate = (static_cast<float>(Channel(f, 3)) - mean) / t.alphaFadeEndAge;
                    t.alphaRate = rate == 0.0f ? 255.0f : rate;
                }
            }
        }
        t.textureId = d.textureId;
        // There are 50 ticks of 20 ms in a second, so a spin of 0.1 a tick becomes 5 a second.
        t.spinMin = d.spinMin * 50.0f;
        t.spinMax = d.spinMax * 50.0f;
        t.rotationMin = d.rotationMin;
        t.rotationMax = d.rotationMax;
        t.rotationSteps = static_cast<float>(d.rotationSteps);
        t.upperLevelIndex = d.upperLevel;
        t.lowerLevelIndex = d.lowerLevel;
        t.globalForces = d.globalForces;
        t.effectorsA = d.effectorsA;
        t.effectorsB = d.effectorsB;
        emitterTypes[i] = std::move(t);
    }
}

void ParticleManager::RebuildEffectorTypes() {
    const size_t n = effectorDefinitions.size();
    if (effectorTypes.size() != n) effectorTypes.assign(n, ParticleEffectorType{});
    for (size_t i = 0; i < n; ++i) {
        const ParticleEffectorDefinition& d = effectorDefinitions[i];
        ParticleEffectorType& t = effectorTypes[i];
        t.typeNumber = static_cast<uint32_t>(i);
        for (int c = 0; c < 3; ++c) t.direction[c] = d.direction[c];
        t.strength = std::sqrt(d.direction[0] * d.direction[0] + d.direction[1] * d.direction[1] +
                               d.direction[2] * d.direction[2]);
        t.coneAngle = d.coneAngle;
        t.coneCosine = std::cos(d.coneAngle);
        t.mode = d.mode;
        t.kind = d.kind;
        t.falloff = d.falloff;
        // A factor of 0 becomes 1 because the reach below divides by it.
        t.falloffFactor = d.factor == 0 ? 1.0f : static_cast<float>(d.factor);
        const float reach = 8.0f * t.strength / t.falloffFactor;
        // Falloff 1 stores the squared reach and falloff 2 the plain one: strength 10 and factor 2
        // give a reach of 40, stored as 1600 or 40. Other modes have no limit.
        t.range = d.falloff == 1 ? reach * reach : d.falloff == 2 ? reach : FLT_MAX;
        // The sign is turned only after the range is worked out, as a negative strength would make
        // the plain reach negative.
        if (d.invert) t.strength = -t.strength;
    }
}

uint32_t ParticleManager::TaskSeed(int32_t first) const {
    // A 64-bit mix of the seed, the update number and the range start.
    uint64_t x =
        (uint64_t{seed_} << 32) ^ (updateNumber_ * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(first);
    // The seed sits in the high half and only the low half is returned, so these steps must carry
    // the high bits down for the seed to have an effect.
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

void ParticleManager::UpdateRange(int32_t first, int32_t end, float delta, ParticleRandom& random) {
    for (int32_t i = first; i < end; ++i) systems[static_cast<size_t>(i)]->Update(delta, random);
}

void ParticleManager::UpdateAll(double frameDelta) {
    // A load that fails, or that leaves both type tables empty, is tried again on the next update.
    if (emitterTypes.empty() && effectorTypes.empty() && definitionSource != nullptr &&
        definitionSource->Load(emitterDefinitions, effectorDefinitions)) {
        WaitForTasks();
        RebuildEmitterTypes();
        RebuildEffectorTypes();
        FreeDefinitionArrays();
    }
    // Placed after the load, so a held manager still fills its tables. The update number stands
    // still, and the seeds continue from there when it is released.
    if (held) return;
    const float delta = static_cast<float>(frameDelta);
    const auto n = static_cast<int32_t>(systems.size());
    int32_t jobs = std::min(jobCount, 1024);
    int32_t per = 1;
    if (n <= jobs) {
        jobs = n;
    } else {
        // The remainder goes to the last range: 10 systems in 4 jobs give 2 each to the first
        // three and systems 6 to 9 to the calling thread.
        per = n / jobs;
    }
    // Grown before any task is submitted, because tasks keep references to these generators and a
    // later resize could move them. With no systems jobs is 0, yet the path below still needs one
    // generator.
    if (taskRandom_.size() < static_cast<size_t>(std::max(jobs, 1)))
        taskRandom_.resize(static_cast<size_t>(std::max(jobs, 1)));
    if (jobs <= 1) {
        taskRandom_[0].Seed(TaskSeed(0));
        UpdateRange(0, n, delta, taskRandom_[0]);
        ++updateNumber_;
        return;
    }
    ThreadPool& threads = pool != nullptr ? *pool : ThreadPool::Instance();
    // Needed when jobCount was raised after construction, since the futures were sized from its
    // first value.
    if (futures.size() < static_cast<size_t>(jobs - 1)) futures.resize(static_cast<size_t>(jobs - 1));
    for (int32_t j = 0; j < jobs - 1; ++j) {
        ParticleRandom& random = taskRandom_[static_cast<size_t>(j)];
        random.Seed(TaskSeed(j * per));
        const int32_t first = j * per, end = (j + 1) * per;
        futures[static_cast<size_t>(j)] = threads.Submit(
            [this, first, end, delta, &random] { UpdateRange(first, end, delta, random); }, "ParticleUpdate");
    }
    ParticleRandom& own = taskRandom_[static_cast<size_t>(jobs - 1)];
    own.Seed(TaskSeed((jobs - 1) * per));
    // Runs to n rather than to jobs * per, which is how the remainder gets updated.
    UpdateRange((jobs - 1) * per, n, delta, own);
    WaitForTasks();
    ++updateNumber_;
    // A task's exception reaches the caller once every task has finished.
    for (std::future<void>& f : futures)
        if (f.valid()) f.get();
}

}  // namespace kel
