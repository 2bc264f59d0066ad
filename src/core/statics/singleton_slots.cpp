// Definitions of the singleton slots. The priorities place their exit
// registrations right after the foundation's block pool tables and before
// every other static of the program: at exit the slots are destroyed after
// everything made later (static vertex layouts, object pools, function-local
// statics) and before the block pool tables, which a drained task may still
// use. Within each priority the order of definition is the order of
// registration, and so the reverse of destruction.
#include "core/statics/singleton_slots.h"

namespace kel {

__attribute__((init_priority(105))) constinit SingletonSlot<ThreadPool> ThreadPoolSlot;

__attribute__((init_priority(106))) constinit SingletonSlot<GlDevice> GlDeviceSlot;
__attribute__((init_priority(106))) constinit SingletonSlot<SystemInfo> SystemInfoSlot;
__attribute__((init_priority(106))) constinit SingletonSlot<RandomSourceFile> RandomSourceFileSlot;
__attribute__((init_priority(106))) constinit SingletonSlot<AudioSystem> AudioSystemSlot;
__attribute__((init_priority(106))) constinit SingletonSlot<CycleTicketRegistry> CycleTicketRegistrySlot;
__attribute__((init_priority(106))) constinit SingletonSlot<VertexLayoutRegistry> VertexLayoutRegistrySlot;
__attribute__((init_priority(106))) constinit SingletonSlot<ProgramCache> ProgramCacheSlot;
__attribute__((init_priority(106))) constinit SingletonSlot<ShaderObjectCache> VertexShaderCacheSlot;
__attribute__((init_priority(106))) constinit SingletonSlot<ShaderObjectCache> FragmentShaderCacheSlot;
__attribute__((init_priority(106))) constinit SingletonSlot<BuiltinPrograms> BuiltinProgramsSlot;

}  // namespace kel
