// The actors' per-cycle work against bare loops in the same run: a full
// player update of 2047 walking players, each with a facing block, decoded
// (bit section and blocks read into moves) against a bare bit-reader walk of
// the same fields (vs_bare_bits: bare time over decode time); and the world
// entity step of 1024 players and 1024 NPCs walking, against a bare loop that
// moves the same actor records (vs_bare_loop), and against a bare walk of the
// same records that does the step's work for a walking actor, written plainly:
// toward the path queue's next point at walking speed for one tick (popping
// it when reached), facing the move, its height from the same ground service
// (vs_bare_walk).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/bit_reader.h"
#include "core/text/byte_buffer.h"
#include "world/actors/actor_list.h"
#include "world/actors/entities/world_entity_step.h"
#include "world/actors/update/player_update_blocks.h"

namespace kel {
namespace {

constexpr int32_t kPlayers = 2047;

std::vector<uint8_t> FullUpdate() {
    std::vector<uint8_t> bytes;
    // Pass 1: each player has a record, asks for a block and walks (8 bits).
    for (int32_t i = 0; i < kPlayers; ++i) bytes.push_back(static_cast<uint8_t>(0xD0 | (i % 8) << 1));
    // Passes 2 to 4 read nothing. Blocks: prefix, mask 0x10, facing (little-endian).
    for (int32_t i = 0; i < kPlayers; ++i) {
        const uint8_t block[5] = {0, 0, 0x10, static_cast<uint8_t>(i), 0x10};
        bytes.insert(bytes.end(), block, block + 5);
    }
    return bytes;
}

void FillTable(PlayerTable& table) {
    table.localIndex = 1;
    for (int32_t i = 1; i <= kPlayers; ++i) {
        auto slot = std::make_unique<PlayerSlot>();
        slot->player = std::make_shared<PlayerEntity>(table.services, i, 0);
        slot->player->SetPosition(static_cast<float>(3200 * 512 + 256 + (i % 40) * 512), 0,
                                  static_cast<float>(3200 * 512 + 256 + (i / 40) * 512));
        table.slots[static_cast<size_t>(i)] = std::move(slot);
        table.localList.push_back(i);
    }
}

ByteBuffer BufferOf(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    return b;
}

void BM_FullPlayerUpdate(benchmark::State& state) {
    ActorList actors;
    FillTable(actors.players);
    const std::vector<uint8_t> bytes = FullUpdate();
    PlayerMoves moves;
    PlayerUpdateBlock block;
    double decode = 0, bare = 0;
    for (auto _ : state) {
        ByteBuffer payload = BufferOf(bytes);
        auto t0 = std::chrono::steady_clock::now();
        BitReader bits(payload);
        actors.players.ReadBitSection(bits, moves);
        size_t blocks = 0;
        for (const PlayerMove& m : moves.moves) {
            if (!m.queued) continue;
            ReadPrefixedPlayerUpdateBlock(payload, nullptr, false, 0, block);
            blocks += block.changes.Size();
        }
        auto t1 = std::chrono::steady_clock::now();
        ByteBuffer again = BufferOf(bytes);
        BitReader walk(again);
        uint32_t sum = 0;
        for (int32_t i = 0; i < kPlayers; ++i)
            sum +=
                walk.ReadBits(1) + walk.ReadBits(1) + walk.ReadBits(2) + walk.ReadBits(3) + walk.ReadBits(1);
        walk.Finish();
        for (int32_t i = 0; i < kPlayers; ++i) {
            again.SetPosition(again.Position() + 2);
            sum += again.ReadU8();
            sum += again.ReadU16();
        }
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(blocks);
        benchmark::DoNotOptimize(sum);
        decode += std::chrono::duration<double>(t1 - t0).count();
        bare += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["vs_bare_bits"] = bare / decode;
}
BENCHMARK(BM_FullPlayerUpdate)->Unit(benchmark::kMicrosecond);

void BM_WorldEntityStep(benchmark::State& state) {
    ActorList actors;
    uint64_t now = 0;
    actors.services.nowMs = [&now] { return now; };
    actors.services.groundHeight = [](int32_t, float x, float z, int32_t& h) {
        h = static_cast<int32_t>(x + z) & 255;
        return true;
    };
    for (int32_t i = 1; i <= 1024; ++i) {
        auto slot = std::make_unique<PlayerSlot>();
        slot->player = std::make_shared<PlayerEntity>(&actors.services, i, 0);
        actors.players.slots[static_cast<size_t>(i)] = std::move(slot);
        actors.players.localList.push_back(i);
        auto npc = std::make_shared<NpcEntity>(&actors.services, i);
        actors.npcs.map[i] = npc;
        actors.npcs.localList.push_back(i);
    }
    std::vector<Actor*> all;
    for (int32_t i = 1; i <= 1024; ++i) {
        all.push_back(actors.players.Player(i).get());
        all.push_back(actors.npcs.Find(i).get());
    }
    for (Actor* a : all) {
        a->Teleport({0, static_cast<float>(3200 * 512 + 256), 0, static_cast<float>(3200 * 512 + 256)}, true);
        a->placed = true;
    }
    uint32_t tick = 1;
    double step = 0, bare = 0, walk = 0;
    // A walker's distance in one 20 ms tick, in world units (a tile is 512).
    constexpr float kWalkPerTick = 16.0f;
    for (auto _ : state) {
        // Keep everyone walking: a new tile whenever the queue runs dry.
        for (Actor* a : all)
            if (a->pathQueue.Count() < 2) {
                const PathPoint e = a->GetPathEnd();
                a->RequestStep({0, e.x + 512 * ((tick & 2) ? 1 : -1), 0, e.z}, &MoveSpeed::Walk, false);
            }
        auto t0 = std::chrono::steady_clock::now();
        StepWorldEntities(actors, tick++);
        now += 20;
        auto t1 = std::chrono::steady_clock::now();
        for (Actor* a : all) {
            a->lastTickCycle = static_cast<int32_t>(tick);
            a->position[0] += 1.0f;
            a->position[1] = static_cast<float>(static_cast<int32_t>(a->position[0]) & 255);
        }
        auto t2 = std::chrono::steady_clock::now();
        for (Actor* a : all) {
            if (a->pathQueue.Empty()) continue;
            const Waypoint& next = a->pathQueue.At(0);
            const float dx = next.x - a->position[0], dz = next.z - a->position[2];
            const float distance = std::sqrt(dx * dx + dz * dz);
            if (distance <= kWalkPerTick) {
                a->position[0] = next.x;
                a->position[2] = next.z;
                a->pathQueue.ConsumeHead();
            } else {
                a->position[0] += dx / distance * kWalkPerTick;
                a->position[2] += dz / distance * kWalkPerTick;
            }
            // The models face -z: half a turn from the direction of travel.
            if (distance > 0) a->heading = std::atan2(-dx, -dz);
            int32_t height = 0;
            if (actors.services.groundHeight(a->level, a->position[0], a->position[2], height))
                a->position[1] = static_cast<float>(height);
        }
        auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(all.data());
        step += std::chrono::duration<double>(t1 - t0).count();
        bare += std::chrono::duration<double>(t2 - t1).count();
        walk += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["vs_bare_loop"] = bare / step;
    state.counters["vs_bare_walk"] = walk / step;
}
BENCHMARK(BM_WorldEntityStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kel
