/*
 * Turns commands and the passing of time into calls on the sound bank. handle() takes one command;
 * repeat strikes, preview notes and chime notes that are not yet due wait in queues ordered by
 * time. run_due() plays what has come due and gives the longest wait before it must run again;
 * on_timeout() follows a wait that ended without a message. Queues, settings and tracker are
 * shared without a lock, so these calls must not overlap.
 */
#include "audio/audio_worker.hpp"

#include <algorithm>

#include "audio/sound_cues.hpp"

namespace kivo::audio_engine {
namespace {

// Merges the call operators of several lambdas into one overload set, so that std::visit picks the
// branch by the type held.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// A new preview or chime sounds over the ones still playing: its notes join the pending ones in
// time order. A flood of requests is bounded by dropping what no longer fits.
void layer_in(std::vector<TimedNote>& pending, std::vector<TimedNote> notes) {
  for (auto& note : notes) {
    // Notes already pending stay and the tail of the new batch is lost: with 94 waiting, a batch
    // of four adds two.
    if (pending.size() >= kMaxPendingNotes) break;
    // Notes due at the same instant keep their order of arrival. The place is looked up again for
    // each note because insert invalidates iterators.
    auto at = std::upper_bound(pending.begin(), pending.end(), note.due,
                               [](Instant due, const TimedNote& n) { return due < n.due; });
    pending.insert(at, std::move(note));
  }
}

}  // namespace

AudioWorker::AudioWorker(platform::AudioOutput& output, const SoundClips& clips, AudioSettings settings,
                         bool companion_active)
    : settings_(settings),
      companion_active_(companion_active),
      bank_(NativeBank::build(output, clips)),
      tracker_(settings.pianoPiece) {}

bool AudioWorker::interaction_audible() const {
  return settings_.enabled && settings_.interactionVolume > 0.001f;
}

// The tracker decides whether the strike sounds; an empty result plays nothing. A deferred strike
// is judged by the settings and companion state at the time it plays, not when it was queued.
void AudioWorker::play_strike(bool perched, std::uint64_t sequence, bool local, Instant now) {
  if (auto a = tracker_.evaluate_strike_ext(perched, sequence, local, settings_, companion_active_, now))
    bank_.play_articulation(*a, settings_.typingVolume);
}

void AudioWorker::play_timed(Instant now) {
  for (auto* list : {&preview_notes_, &chime_notes_}) {
    while (!list->empty() && list->front().due <= now) {
      const SfxCue cue = list->front().cue;
      list->erase(list->begin());
      play_cue(cue, now);
    }
  }
}

Duration AudioWorker::run_due(Instant now, Instant fresh_now) {
  // Entries are due by now, but waits count from fresh_now, so time already spent is not waited
  // again: due at 124 ms with fresh_now at 103 ms gives 21 ms, and a past due time gives zero.
  const auto until = [fresh_now](Instant due) { return due > fresh_now ? due - fresh_now : Duration::zero(); };
  Duration wait = Duration::max();
  while (!deferred_.empty()) {
    const DeferredStrike front = deferred_.front();
    if (front.due > now) {
      wait = until(front.due);
      break;
    }
    deferred_.pop_front();
    play_strike(front.perched, front.sequence, front.from_local_panel, now);
  }
  play_timed(now);
  for (const auto* list : {&preview_notes_, &chime_notes_})
    if (!list->empty())
      wait = std::min<Duration>(wait, until(list->front().due));
  if (const auto phrase_end = tracker_.sequencer.phrase_deadline()) wait = std::min<Duration>(wait, until(*phrase_end));
  return wait;
}

void AudioWorker::on_timeout(Instant now) { tracker_.sequencer.expire_phrase(now); }

void AudioWorker::handle(AudioCommand command, Instant now) {
  std::visit(Overloaded{
                 [&](const Cue& c) { play_cue(c.cue, now); },
                 [&](const UpdateSettings& u) {
                   const AudioSettings& s = u.settings;
                   // This comparison needs the old settings_, so it must come before the
                   // assignment below. A change of volume alone keeps the queued strikes.
                   if (s.typingToneMode != settings_.typingToneMode || s.pianoPiece != settings_.pianoPiece ||
                       !s.enabled || !s.typingSoundEnabled)
                     deferred_.clear();
                   tracker_.sequencer.select_piece(s.pianoPiece);
                   settings_ = s;
                 },
                 [&](const SetCompanionActive& c) {
                   if (!c.active)
                     std::erase_if(deferred_, [](const DeferredStrike& d) { return !d.from_local_panel; });
                   companion_active_ = c.active;
                 },
                 [&](const StartPreview& p) {
                   const PreviewShape shape = preview_shape(p.mode);
                   std::vector<TimedNote> notes;
                   for (unsigned i = 0; i < shape.notes; ++i)
                     notes.push_back({now + shape.spacing * i, PreviewNote{static_cast<std::uint8_t>(i), p.piece, p.mode}});
                   layer_in(preview_notes_, std::move(notes));
                   // The first note is due at now, so it sounds here without waiting for
                   // run_due().
                   play_timed(now);
                 },
                 [&](const StartMagicChime&) {
                   std::vector<TimedNote> notes;
                   for (unsigned i = 0; i < 4; ++i)
                     notes.push_back({now + kMagicChimeSpacing * i, MagicChimeNote{static_cast<std::uint8_t>(i)}});
                   layer_in(chime_notes_, std::move(notes));
                   play_timed(now);
                 },
             },
             command);
}

void AudioWorker::play_cue(const SfxCue& cue, Instant now) {
  std::visit(Overloaded{
                 [&](const KeyStrike& k) {
                   const unsigned count = std::clamp<unsigned>(k.count, 1, 4);
                   play_strike(k.perched, k.sequence, k.from_local_panel, now);
                   // The length is tested before adding, so five waiting strikes can still grow to
                   // eight.
                   if (count < 2 || deferred_.size() >= 6) return;
                   // Extra strikes line up behind the last one waiting, which keeps the queue in
                   // time order; run_due() looks only at the front. A count of 3 at 0 ms queues 24
                   // and 48 ms, and the same again at 10 ms queues 72 and 96 ms.
                   const Instant base = !deferred_.empty() && deferred_.back().due > now ? deferred_.back().due : now;
                   for (unsigned i = 1; i < count; ++i)
                     deferred_.push_back({base + kExtraStrikeSpacing * i, k.sequence + i, k.perched, k.from_local_panel});
                 },
                 [&](const PreviewNote& p) {
                   if (!settings_.enabled ||
                       !(settings_.typingVolume > 0.001f || settings_.interactionVolume > 0.001f))
                     return;
                   // A preview can be heard even with typing volume at zero: typing 0 and
                   // interaction 0.5 give 0.36.
                   bank_.play_articulation(build_mode_preview_articulation(p.mode, p.piece, p.index),
                                           std::max(settings_.typingVolume, 0.72f * settings_.interactionVolume));
                 },
                 [&](const MagicSuggest&) {
                   if (interaction_audible()) bank_.play_articulation(magic_suggest_articulation(), settings_.interactionVolume);
                 },
                 [&](const MagicChimeNote& m) {
                   if (interaction_audible())
                     bank_.play_articulation(magic_chime_articulation(m.index), settings_.interactionVolume);
                 },
                 [&](ClipCue c) {
                   if (interaction_audible()) bank_.play_cue(c, settings_.interactionVolume * clip_cue_gain(c));
                 },
             },
             cue);
}

}  // namespace kivo::audio_engine
