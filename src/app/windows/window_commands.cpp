/*
 * Adapts the page's named commands to the window functions: each handler reads its arguments,
 * calls one function and turns the outcome into a JSON answer or an error. Toggling answers with a
 * placement, while the others answer null on success. Nothing can be called from here until the
 * registration has filled the table.
 */
#include "app/windows/window_commands.hpp"

#include <vector>

#include "app/windows/panel_placement.hpp"
#include "app/windows/panel_visibility.hpp"
#include "app/windows/pet_docking.hpp"

namespace kivo::lib {
namespace {

CommandResult status_to_null(const support::Status<>& status) {
  if (!status.ok()) return support::fail(status.error());
  return null_result();
}

CommandResult toggle_optimizer_window(AppHandle& app, const Args& args) {
  // Absent must stay distinct from false, since absent toggles and false closes.
  auto force_open = args.optional<bool>("forceOpen");
  auto placed = toggle_optimizer_window_internal(app, force_open);
  if (!placed.ok()) return support::fail(placed.error());
  // Closing succeeds with a placement too, one whose visible field is false.
  return window_manager::to_json(placed.value());
}

CommandResult dismiss_optimizer_and_restore_focus(AppHandle& app, const Args&) {
  return status_to_null(hide_optimizer_and_restore_previous_app(app));
}

CommandResult fit_optimizer_height_command(AppHandle& app, const Args& args) {
  return status_to_null(fit_optimizer_height(app, args.required<std::uint32_t>("height")));
}

CommandResult report_optimizer_painted(AppHandle& app, const Args& args) {
  // card: [x, y, width, height] of the card in the viewport.
  std::optional<platform::Rect> card;
  // A list of any other length counts as no card; the painted frame is still reported, and the
  // reveal then does not wait for a card to be drawn.
  if (auto box = args.optional<std::vector<double>>("card"); box && box->size() == 4)
    card = platform::Rect{(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
  note_optimizer_painted(app, {args.required<double>("width"), args.required<double>("height")}, card);
  return null_result();
}

CommandResult resize_optimizer_from_grip_command(AppHandle& app, const Args& args) {
  auto x = args.required<std::int32_t>("x");
  auto y = args.required<std::int32_t>("y");
  auto width = args.required<std::uint32_t>("width");
  // Optional, and passed on as absent so that the resize can tell a width-only drag from one with
  // a height.
  auto height = args.optional<std::uint32_t>("height");
  auto finished = args.required<bool>("finished");
  return status_to_null(resize_optimizer_from_grip(app, x, y, width, height, finished));
}

CommandResult set_pet_click_through(AppHandle& app, const Args& args) {
  bool ignore = args.required<bool>("ignore");
  platform::Window* pet = app.platform().windows.window("pet");
  // Without a pet window there is nothing to switch, and the page gets success.
  if (!pet) return null_result();
  return status_to_null(apply_pet_cursor_ignore(*pet, ignore));
}

}  // namespace

void register_window_commands(CommandTable& table) {
  // These strings are what the page calls, so renaming a handler leaves them as they are.
  table.main("toggle_optimizer_window", toggle_optimizer_window);
  table.main("dismiss_optimizer_and_restore_focus", dismiss_optimizer_and_restore_focus);
  table.main("fit_optimizer_height", fit_optimizer_height_command);
  table.main("report_optimizer_painted", report_optimizer_painted);
  table.main("resize_optimizer_from_grip", resize_optimizer_from_grip_command);
  table.main("set_pet_click_through", set_pet_click_through);
}

}  // namespace kivo::lib
