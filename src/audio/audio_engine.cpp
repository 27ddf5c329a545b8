/*
 * Starts the audio thread and runs its loop, with a bounded channel as the link between senders
 * and playback. Each round plays what is due, then sleeps until the next due moment or an incoming
 * command. The worker object lives on that thread alone, so its state is changed only there.
 */
#include "audio/audio_engine.hpp"

#include <pthread.h>

#include <thread>

#include "audio/audio_worker.hpp"

namespace kivo::audio_engine {

AudioEngineHandle AudioEngineHandle::spawn(AudioBackend backend, AudioSettings settings, bool companion_active) {
  auto [tx, rx] = make_channel<AudioCommand>(kAudioQueueCapacity);
  // Covers the starting settings only; later UpdateSettings messages pass through send unchanged.
  settings = sanitize_volumes(settings);
  try {
    std::thread thread([rx = std::move(rx), backend = std::move(backend), settings, companion_active]() mutable {
      pthread_setname_np(pthread_self(), "kivo-audio");
      run_audio_worker(std::move(rx), std::move(backend), settings, companion_active);
    });
    thread.detach();
  } catch (const std::system_error&) {
    // No thread: the receiver is gone with the lambda, so every send is dropped.
  }
  return AudioEngineHandle(std::move(tx));
}

void AudioEngineHandle::trigger_magic_cast_chime() const { send(StartMagicChime{}); }

void AudioEngineHandle::preview_tone_mode(TypingToneMode mode, std::optional<PianoPieceId> piece) const {
  send(StartPreview{mode, piece.value_or(PianoPieceId::FurElise)});
}

void run_audio_worker(Receiver<AudioCommand> receiver, AudioBackend backend, AudioSettings settings,
                      bool companion_active) {
  using Clock = std::chrono::steady_clock;
  if (!backend.output) {
    // Nothing to play on: keep draining so that senders never see a stalled queue.
    AudioCommand ignored;
    while (receiver.recv_until(std::nullopt, ignored) != Receiver<AudioCommand>::Outcome::Closed) {
    }
    return;
  }
  AudioWorker worker(*backend.output, backend.clips, settings, companion_active);
  backend.keep_alive.reset();  // every player holds its own copy of its clip
  for (;;) {
    const Duration wait = worker.run_due(Clock::now(), Clock::now());
    std::optional<Clock::time_point> deadline;
    // Read again after run_due, so the time spent playing does not shorten the wait.
    const auto fresh = Clock::now();
    // Adding a very long wait to the current time would overflow the clock. The deadline then
    // stays absent, and the thread sleeps until a message or closure.
    if (fresh <= Clock::time_point::max() - wait) deadline = fresh + wait;
    AudioCommand command;
    switch (receiver.recv_until(deadline, command)) {
      case Receiver<AudioCommand>::Outcome::Closed: return;
      case Receiver<AudioCommand>::Outcome::Timeout: worker.on_timeout(Clock::now()); break;
      case Receiver<AudioCommand>::Outcome::Message: worker.handle(std::move(command), Clock::now()); break;
    }
  }
}

}  // namespace kivo::audio_engine
