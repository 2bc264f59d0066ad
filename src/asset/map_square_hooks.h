// The map square's work that lives above this layer: what the world scene
// gathers before the decode job runs, and the decode job itself. The world
// scene implements the gathering; the application installs the job maker at
// start-up. Without a maker a map square decodes nothing.
#pragma once

#include "asset/asset_job.h"
#include "cache/load_status.h"
#include "core/memory/shared_ref.h"

namespace kel {

class DefinitionRegistry;
class Kx9Client;

// One square's gathering, stepped by one thread at a time (the thread that
// steps its resource).
class MapSquareGather {
public:
    virtual ~MapSquareGather() = default;
    // Not yet until the files, definitions and materials are there; failed
    // when a file cannot be had.
    virtual LoadStatus Poll(Kx9Client* cache, DefinitionRegistry* registry) = 0;
    // What the decode job reads; empty until Poll answered ready.
    virtual SharedRef<void> LoadData() const = 0;
    // Turns the job's result into the resource's final value (main thread).
    virtual SharedRef<void> Finish(const SharedRef<void>& result) = 0;
};

using MapSquareJobMaker = SharedRef<AssetJob> (*)();

// Installed once at start-up, before any square is streamed; null removes it.
void InstallMapSquareJobMaker(MapSquareJobMaker maker);
// A job of the installed maker, else the empty map-square job.
SharedRef<AssetJob> MakeMapSquareJob();

}  // namespace kel
