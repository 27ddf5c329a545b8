#include "app/loop/event_forwarder.hpp"

#include <atomic>

#include "app/windows/pet_docking.hpp"
#include "app/pet/pet_touch.hpp"
#include "app/pet/quick_menu.hpp"

namespace kivo::companion_activity {

void drain_pet_mailbox(lib::AppHandle& app, PetOutbox& outbox, MagicLoopHooks& magic) {
  if (auto deferred = outbox.take_deferred()) deferred();
  PendingEvents p = outbox.take();
  if (p.position) {
    lib::apply_pet_logical_position(app, p.position->x, p.position->y);
  } else if (p.guarded_position && p.guarded_position->generation->load() == p.guarded_position->value) {
    // A flight or stroll step computed before a drag or an interrupt is stale.
    lib::apply_pet_logical_position(app, p.guarded_position->position.x, p.guarded_position->position.y);
  }
  if (p.cursor_passthrough) {
    if (platform::Window* pet = app.platform().windows.window("pet")) (void)lib::apply_pet_cursor_ignore(*pet, *p.cursor_passthrough);
  }
  if (p.bubble_click) magic.bubble_clicked();
  if (p.pet_click) (void)lib::dispatch_deduped_pet_click_open_optimizer(app);
  if (p.touch_zone) (void)lib::dispatch_deduped_pet_touch(app, static_cast<lib::PetTouchZone>(*p.touch_zone));
  if (p.quick_menu) (void)lib::popup_pet_quick_menu_internal(app);

  if (p.drag_motion) (void)app.emit("kivo://pet-drag-motion", to_json(*p.drag_motion));
  if (p.stroll) (void)app.emit("kivo://pet-stroll", to_json(*p.stroll));
  if (p.gaze) (void)app.emit("kivo://pet-gaze", to_json(*p.gaze));
  if (p.dizzy) (void)app.emit("kivo://pet-dizzy", json::Value());
  if (p.magic_state) {
    // The tick's payload can be older than a state the cast pipeline emitted meanwhile: send the
    // state as it stands, so the pages never step back.
    auto current = magic.current_state();
    (void)app.emit("kivo://magic-state", current ? std::move(*current) : std::move(*p.magic_state));
  }
  if (p.interrupt_reason) (void)app.emit("kivo://companion-interrupt", json::Value(*p.interrupt_reason));
  if (p.drag_ended) (void)app.emit("kivo://pet-drag-ended", json::Value());
  if (p.activity_tick)
    (void)app.emit("kivo://activity-tick", input_sensor::to_json(p.activity_tick->value, p.activity_tick->observed_at_ms));
  if (p.key_strike)
    (void)app.emit("kivo://key-strike", input_sensor::to_json(p.key_strike->value, p.key_strike->observed_at_ms));
  if (p.sample) (void)app.emit("kivo://companion-sample", sample_envelope(p.sample->value, p.sample->observed_at_ms));
}

void post_drains_to_main(lib::AppHandle app, const std::shared_ptr<PetOutbox>& outbox,
                         std::shared_ptr<MagicLoopHooks> magic) {
  auto posted = std::make_shared<std::atomic<bool>>(false);
  // The mailbox keeps the waker: a weak reference back, so that neither keeps the other alive.
  std::weak_ptr<PetOutbox> weak = outbox;
  outbox->set_waker([app, weak, magic, posted]() mutable {
    if (posted->exchange(true)) return;
    (void)app.platform().scheduler.run_on_main([app, weak, magic, posted]() mutable {
      // Cleared before taking, so that an update after the take queues the next drain.
      posted->store(false);
      auto box = weak.lock();
      if (!box || box->closed()) return;
      drain_pet_mailbox(app, *box, *magic);
    });
  });
}

}  // namespace kivo::companion_activity
