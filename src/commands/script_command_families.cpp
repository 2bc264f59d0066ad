// The list of the script commands' families.
#include "commands/script_command_families.h"

#include <array>

#include "commands/active_component_commands.h"
#include "commands/appearance_commands.h"
#include "commands/audio_commands.h"
#include "commands/camera_commands.h"
#include "commands/camera_tuning_commands.h"
#include "commands/channel_commands.h"
#include "commands/client_info_commands.h"
#include "commands/client_query_commands.h"
#include "commands/component_appearance_commands.h"
#include "commands/component_drag_commands.h"
#include "commands/component_hook_commands.h"
#include "commands/component_model_commands.h"
#include "commands/component_op_commands.h"
#include "commands/component_property_commands.h"
#include "commands/component_tree_commands.h"
#include "commands/context_actor_commands.h"
#include "commands/context_scene_commands.h"
#include "commands/definition_lookup_commands.h"
#include "commands/friend_commands.h"
#include "commands/game_camera_commands.h"
#include "commands/graphics_settings_commands.h"
#include "commands/group_table_commands.h"
#include "commands/inert_commands.h"
#include "commands/input_commands.h"
#include "commands/interface_commands.h"
#include "commands/item_container_commands.h"
#include "commands/item_definition_commands.h"
#include "commands/loading_commands.h"
#include "commands/local_player_commands.h"
#include "commands/login_commands.h"
#include "commands/member_commands.h"
#include "commands/menu_commands.h"
#include "commands/packet_commands.h"
#include "commands/player_group_commands.h"
#include "commands/renderer_task_commands.h"
#include "commands/requirement_definition_commands.h"
#include "commands/script_state_commands.h"
#include "commands/server_slot_commands.h"
#include "commands/stat_commands.h"
#include "commands/target_mode_commands.h"
#include "commands/window_commands.h"
#include "commands/world_connection_commands.h"
#include "commands/world_map_commands.h"

namespace kel {

// Hands out the installers as a view over one constant table, without running any of them. The
// caller walks the span in order and passes its `ScriptOpcodeInstaller` to each entry, which then
// registers its own opcodes. The caller owns nothing and may keep the span as long as the program
// runs. To add a family, include the header that declares its installer, put its address in the
// table at the place where it should be installed, and raise the array size by one.
std::span<const ScriptFamilyInstaller> ScriptCommandFamilies() {
    // `static` is what keeps the returned span valid: a plain local array would be gone once the
    // function returns. `constexpr` has the table built at compile time, so it is ready even for a
    // caller that runs during static initialisation. The size has to match the list by hand. An
    // entry beyond 45 does not compile, but a size larger than the list does, and leaves null
    // pointers at the end for the caller to call. The setting change and preset installers have no
    // include of their own name; their declarations come in with the other headers.
    static constexpr std::array<ScriptFamilyInstaller, 45> kFamilies = {&InstallComponentHookCommands,
                                                                        &InstallComponentOpCommands,
                                                                        &InstallComponentPropertyCommands,
                                                                        &InstallComponentTreeCommands,
                                                                        &InstallInterfaceCommands,
                                                                        &InstallComponentAppearanceCommands,
                                                                        &InstallLoadingCommands,
                                                                        &InstallAppearanceCommands,
                                                                        &InstallAudioCommands,
                                                                        &InstallLoginCommands,
                                                                        &InstallInertCommands,
                                                                        &InstallActiveComponentCommands,
                                                                        &InstallClientInfoCommands,
                                                                        &InstallScriptStateCommands,
                                                                        &InstallItemDefinitionCommands,
                                                                        &InstallItemContainerCommands,
                                                                        &InstallLocalPlayerCommands,
                                                                        &InstallClientQueryCommands,
                                                                        &InstallGraphicsSettingsCommands,
                                                                        &InstallGraphicsSettingChangeCommands,
                                                                        &InstallDefinitionLookupCommands,
                                                                        &InstallGraphicsPresetCommands,
                                                                        &InstallRendererTaskCommands,
                                                                        &InstallGameCameraCommands,
                                                                        &InstallRequirementDefinitionCommands,
                                                                        &InstallCameraTuningCommands,
                                                                        &InstallContextActorCommands,
                                                                        &InstallContextSceneCommands,
                                                                        &InstallCameraCommands,
                                                                        &InstallWindowCommands,
                                                                        &InstallWorldConnectionCommands,
                                                                        &InstallFriendCommands,
                                                                        &InstallChannelCommands,
                                                                        &InstallPacketCommands,
                                                                        &InstallStatCommands,
                                                                        &InstallPlayerGroupCommands,
                                                                        &InstallTargetModeCommands,
                                                                        &InstallComponentModelCommands,
                                                                        &InstallComponentDragCommands,
                                                                        &InstallMenuCommands,
                                                                        &InstallWorldMapCommands,
                                                                        &InstallMemberCommands,
                                                                        &InstallServerSlotCommands,
                                                                        &InstallInputCommands,
                                                                        &InstallGroupTableCommands};
    // The array turns into a span of a pointer and the count 45, and no entry is copied. The count
    // comes from the array's type, so neither this line nor a caller that loops over the span
    // changes when the table grows. The elements are const, so a caller can't replace or reorder a
    // family through the view; the order written above is the one every caller sees.
    return kFamilies;
}

}  // namespace kel
