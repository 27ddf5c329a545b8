/*
 * Binds two page commands to the audio engine, unpacking their arguments and passing on the shared
 * audio channel; both answer null, so a page learns nothing of the playback.
 */
#include "app/pet/sound_commands.hpp"

#include "audio/commands.hpp"

namespace kivo::lib {

void register_sound_commands(CommandTable& table) {
  table.main("play_interaction_sfx", [](AppHandle& app, const Args& args) -> CommandResult {
    auto cue = args.required<std::string>("cue");
    audio_engine::play_interaction_sfx(app.state().audio_tx, cue);
    return null_result();
  });
  table.main("preview_typing_tone_mode", [](AppHandle& app, const Args& args) -> CommandResult {
    auto mode = args.required<std::string>("mode");
    auto piece = args.optional<std::string>("pianoPiece");
    // The view borrows from piece, which lives until the handler returns.
    audio_engine::preview_typing_tone_mode(app.state().audio_tx, mode,
                                           piece ? std::optional<std::string_view>(*piece) : std::nullopt);
    return null_result();
  });
}

}  // namespace kivo::lib
