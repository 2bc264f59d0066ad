// The list of the script commands' families.
#include "script/commands/script_command_families.h"

#include <array>

#include "script/commands/active_component_commands.h"
#include "script/commands/appearance_commands.h"
#include "script/commands/audio_commands.h"
#include "script/commands/camera_commands.h"
#include "script/commands/camera_tuning_commands.h"
#include "script/commands/channel_commands.h"
#include "script/commands/client_info_commands.h"
#include "script/commands/client_query_commands.h"
#include "script/commands/component_appearance_commands.h"
#include "script/commands/component_drag_commands.h"
#include "script/commands/component_hook_commands.h"
#include "script/commands/component_model_commands.h"
#include "script/commands/component_op_commands.h"
#include "script/commands/component_property_commands.h"
#include "script/commands/component_tree_commands.h"
#include "script/commands/context_actor_commands.h"
#include "script/commands/context_scene_commands.h"
#include "script/commands/definition_lookup_commands.h"
#include "script/commands/friend_commands.h"
#include "script/commands/game_camera_commands.h"
#include "script/commands/graphics_settings_commands.h"
#include "script/commands/group_table_commands.h"
#include "script/commands/inert_commands.h"
#include "script/commands/input_commands.h"
#include "script/commands/interface_commands.h"
#include "script/commands/item_container_commands.h"
#include "script/commands/item_definition_commands.h"
#include "script/commands/loading_commands.h"
#include "script/commands/local_player_commands.h"
#include "script/commands/login_commands.h"
#include "script/commands/member_commands.h"
#include "script/commands/menu_commands.h"
#include "script/commands/packet_commands.h"
#include "script/commands/player_group_commands.h"
#include "script/commands/renderer_task_commands.h"
#include "script/commands/requirement_definition_commands.h"
#include "script/commands/script_state_commands.h"
#include "script/commands/server_slot_commands.h"
#include "script/commands/stat_commands.h"
#include "script/commands/target_mode_commands.h"
#include "script/commands/window_commands.h"
#include "script/commands/world_connection_commands.h"
#include "script/commands/world_map_commands.h"

namespace kel {

// Hands out one fixed table of install functions, so that the code filling the opcode table can
// walk the command families without naming them. An entry is a function that takes the opcode
// installer and binds its family's handlers to numbers, as InstallWorldConnectionCommands does for
// 648, 934 and 1379. The table is a compile-time constant, so every call returns a view of the
// same entries. A new family needs its header included above, its function in the list and the
// array's size raised by one; a function missing from the list is not reached through it, and its
// commands stay unbound by this route.
std::span<const ScriptFamilyInstaller> ScriptCommandFamilies() {
    // The size is written by hand and the compiler checks it one way only. A 46th entry under a
    // size of 45 does not compile, but 44 entries under 45 do: the last slot is then
    // value-initialized, which for a function pointer is null, and a caller walking the table
    // would call it. Change the list and the number together, also when removing a family. Entries
    // and headers do not pair up one to one: InstallGraphicsSettingChangeCommands and
    // InstallGraphicsPresetCommands have no header named after them, so an include may serve more
    // than one entry.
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
    // The array converts to a pointer and a count of 45, and no entry is copied. A span does not
    // own what it views, so the array has to stay static: as a plain local it would end with this
    // call and leave the caller reading dead storage. A caller walking from the front meets the
    // renderer task family at index 22, the game camera at 23, world connection at 30 and target
    // mode at 36. Those four bind 33 different numbers between them, so their order among
    // themselves does not decide which handler a number gets.
    return kFamilies;
}

}  // namespace kel
