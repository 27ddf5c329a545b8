#pragma once
// The audio thread "kivo-audio" and the handle that sends to it. Senders never wait: a full
// (128 messages) or closed queue drops the message.
#include <functional>
#include <memory>
#include <optional>

#include "audio/audio_command.hpp"
#include "audio/channel.hpp"
#include "audio/sound_clips.hpp"
#include "platform/audio_output.hpp"

namespace kivo::audio_engine {

inline constexpr std::size_t kAudioQueueCapacity = 128;

// Where the thread's sound goes and what it is made of (in the application:
// embedded_sound_clips()). `keep_alive` owns the bytes the clips view, when they are not embedded.
struct AudioBackend {
  std::shared_ptr<platform::AudioOutput> output;
  SoundClips clips;
  std::shared_ptr<const void> keep_alive;
};

class AudioEngineHandle {
 public:
  AudioEngineHandle() = default;  // not connected: every send is dropped
  explicit AudioEngineHandle(Sender<AudioCommand> sender) : sender_(std::move(sender)) {}

  // Sanitises the volumes and starts the detached thread; a thread that cannot start leaves a
  // handle whose sends are all dropped.
  static AudioEngineHandle spawn(AudioBackend backend, AudioSettings settings, bool companion_active);

  bool send(AudioCommand command) const { return sender_.try_send(std::move(command)); }
  void trigger_magic_cast_chime() const;
  // Absent piece: "fur_elise".
  void preview_tone_mode(TypingToneMode mode, std::optional<PianoPieceId> piece) const;

 private:
  Sender<AudioCommand> sender_;
};

// The thread body: returns when every sender is gone.
void run_audio_worker(Receiver<AudioCommand> receiver, AudioBackend backend, AudioSettings settings,
                      bool companion_active);

}  // namespace kivo::audio_engine
