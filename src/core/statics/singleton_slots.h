// The process-wide singleton slots. Each subsystem fills and empties its own;
// this file only fixes where they live and the order in which they register
// for exit: the thread pool's first, then the GL device's before the GL
// layer's caches and registries, so those are destroyed while the device
// still stands.
#pragma once

#include "core/statics/singleton_slot.h"

namespace kel {

class ThreadPool;
class GlDevice;
class SystemInfo;
class RandomSourceFile;
class AudioSystem;
class CycleTicketRegistry;
class VertexLayoutRegistry;
class ProgramCache;
class ShaderObjectCache;
class BuiltinPrograms;

// Filled by ThreadPool::Instance, emptied by ThreadPool::DestroyInstance.
extern SingletonSlot<ThreadPool> ThreadPoolSlot;
// Filled by the program entry, emptied by its host object's destructor.
extern SingletonSlot<GlDevice> GlDeviceSlot;
extern SingletonSlot<SystemInfo> SystemInfoSlot;
// Filled at start-up with "/dev/random"; left for the exit list.
extern SingletonSlot<RandomSourceFile> RandomSourceFileSlot;
// Filled and emptied by the application's start-up and exit steps.
extern SingletonSlot<AudioSystem> AudioSystemSlot;
// Emptied by the definition registry's reset.
extern SingletonSlot<CycleTicketRegistry> CycleTicketRegistrySlot;
// Filled when the GL layer creates its render contexts, emptied by its teardown.
extern SingletonSlot<VertexLayoutRegistry> VertexLayoutRegistrySlot;
extern SingletonSlot<ProgramCache> ProgramCacheSlot;
// The compiled vertex stages, then the compiled fragment stages.
extern SingletonSlot<ShaderObjectCache> VertexShaderCacheSlot;
extern SingletonSlot<ShaderObjectCache> FragmentShaderCacheSlot;
extern SingletonSlot<BuiltinPrograms> BuiltinProgramsSlot;

}  // namespace kel
