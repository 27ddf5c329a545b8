/*
 * Fills one local command table through the shell and sound registrars, then returns it.
 */
#include "app/command_table.hpp"

#include "app/shell_commands.hpp"
#include "app/sound_commands.hpp"

namespace kivo::lib {

CommandTable build_command_table() {
  CommandTable table;
  register_shell_commands(table);
  register_sound_commands(table);
  return table;
}

}  // namespace kivo::lib
