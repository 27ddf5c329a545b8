/*
 * Builds one table of page commands by handing it by reference to each subsystem's register
 * function in turn, then returns it by value. start_up calls this once and dispatches page calls
 * through the result, so a new subsystem needs its own call here before pages can reach its
 * commands.
 */
#include "app/startup/command_table.hpp"

#include "magic/registration/magic_commands.hpp"
#include "app/perch/perch_commands.hpp"
#include "app/pet/pet_shell_commands.hpp"
#include "app/pet/shell_commands.hpp"
#include "app/pet/sound_commands.hpp"
#include "app/windows/window_commands.hpp"
#include "app/loop/activity_commands.hpp"
#include "companion/registration/agent_routes.hpp"
#include "prompt/registration/prompt_commands.hpp"
#include "app/settings/settings_routes.hpp"
#include "updater/registration/update_routes.hpp"

namespace kivo::lib {

CommandTable build_command_table() {
  CommandTable table;
  register_shell_commands(table);
  register_sound_commands(table);
  register_pet_shell_commands(table);
  register_window_commands(table);
  register_agent_bridge_commands(table);
  register_activity_commands(table);
  register_prompt_commands(table);
  register_magic_commands(table);
  register_perch_commands(table);
  register_settings_commands(table);
  register_update_commands(table);
  return table;
}

}  // namespace kivo::lib
