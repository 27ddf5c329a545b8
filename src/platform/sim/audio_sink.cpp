/*
 * Logs what is done to the players instead of sounding it, and works out later what would have
 * been heard. create_player() stores each decoded clip under an id, the player turns its calls
 * into record() entries stamped by the sink's clock, and plays() and render() walk that log from
 * its start. The mutex guards the log and the two tables indexed by player id.
 */
#include "platform/sim/audio_sink.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kivo::platform::sim {

// Holds the sink by reference, so the sink must outlive its players.
class SimAudioPlayer : public AudioPlayer {
 public:
  SimAudioPlayer(SimAudioOutput& sink, std::size_t id, std::shared_ptr<const MixClip> clip)
      : sink_(sink), id_(id), clip_(std::move(clip)) {}

  bool prepare() override {
    sink_.record(id_, AudioOp::Prepare, 0.0);
    return true;
  }
  void set_volume(float volume) override { sink_.record(id_, AudioOp::SetVolume, volume); }
  void set_rate(float rate) override { sink_.record(id_, AudioOp::SetRate, rate); }
  void set_current_time(double seconds) override { sink_.record(id_, AudioOp::SetCurrentTime, seconds); }
  void play() override {
    started_ = sink_.clock_();
    sink_.record(id_, AudioOp::Play, 0.0);
  }
  bool is_playing() const override {
    // Judged by the clock alone: 22050 samples at 44100 Hz count as playing for 0.5 s after the
    // latest play().
    return started_ >= 0.0 &&
           sink_.clock_() - started_ < static_cast<double>(clip_->samples.size()) / clip_->sample_rate;
  }
  std::size_t id() const { return id_; }

 private:
  SimAudioOutput& sink_;
  std::size_t id_;
  std::shared_ptr<const MixClip> clip_;
  // Negative until the first play().
  double started_ = -1.0;
};

SimAudioOutput::SimAudioOutput() {
  const auto origin = std::chrono::steady_clock::now();
  clock_ = [origin] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count(); };
}

CreatedPlayer SimAudioOutput::create_player(std::span<const std::uint8_t> wav, bool rate_enabled) {
  // Counted before anything can fail, so failed attempts use up a number too, but no player id.
  const std::size_t attempt = attempts_++;
  if (fails_ && fails_(attempt)) return {nullptr, "simulated player failure"};
  DecodedClip decoded = decode_pcm16_wav(wav);
  if (!decoded.clip) return {nullptr, decoded.error};
  std::size_t id = 0;
  {
    // The id is the index into both tables, so they grow together under one lock. The block ends
    // before record(), which takes the same non-recursive mutex and would deadlock.
    std::lock_guard lock(mutex_);
    id = clips_.size();
    clips_.push_back(decoded.clip);
    rate_enabled_.push_back(rate_enabled);
  }
  record(id, AudioOp::Create, rate_enabled ? 1.0 : 0.0);
  return {std::make_unique<SimAudioPlayer>(*this, id, std::move(decoded.clip)), {}};
}

std::size_t SimAudioOutput::id_of(const AudioPlayer& player) {
  // The cast is unchecked: the player must really be a SimAudioPlayer.
  return static_cast<const SimAudioPlayer&>(player).id();
}

void SimAudioOutput::record(std::size_t player, AudioOp op, double value) {
  const double now = clock_();
  std::lock_guard lock(mutex_);
  // With a limit of 4, the fifth call finds 4 entries, drops the oldest 2 and leaves 3.
  if (calls_.size() >= call_limit_) calls_.erase(calls_.begin(), calls_.begin() + static_cast<std::ptrdiff_t>(calls_.size() / 2));
  calls_.push_back({now, player, op, value});
}

std::size_t SimAudioOutput::player_count() const {
  std::lock_guard lock(mutex_);
  return clips_.size();
}

std::vector<AudioCall> SimAudioOutput::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void SimAudioOutput::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<RecordedPlay> SimAudioOutput::plays() const {
  std::lock_guard lock(mutex_);
  // Running settings per player: SetVolume 0.5, Play, SetVolume 0.2 yields one play at 0.5.
  std::vector<float> volume(clips_.size(), 1.0f), rate(clips_.size(), 1.0f);
  std::vector<RecordedPlay> out;
  for (const AudioCall& c : calls_) {
    if (c.op == AudioOp::SetVolume) volume[c.player] = static_cast<float>(c.value);
    if (c.op == AudioOp::SetRate && rate_enabled_[c.player]) rate[c.player] = static_cast<float>(c.value);
    if (c.op == AudioOp::Play) out.push_back({c.time, c.player, volume[c.player], rate[c.player]});
  }
  return out;
}

std::vector<float> SimAudioOutput::render(double from, double seconds, unsigned rate) const {
  std::lock_guard lock(mutex_);
  Mixer mixer(rate);
  // Added in id order, since the replay below uses player ids as voice numbers.
  for (std::size_t i = 0; i < clips_.size(); ++i) mixer.add_voice(clips_[i], rate_enabled_[i]);
  const auto total = static_cast<std::size_t>(std::max(0.0, seconds) * rate);
  std::vector<float> out(total, 0.0f);
  std::size_t rendered = 0;
  const auto render_to = [&](double t) {
    const double offset = std::max(0.0, t - from) * rate;
    // With from 2 and rate 44100, a call at 2.5 s falls on frame 22050. Calls before the window
    // clamp to frame 0 and those after it to total, so they change the mixer without rendering.
    const auto frame = std::min(total, static_cast<std::size_t>(std::llround(offset)));
    if (frame > rendered) {
      mixer.render(std::span<float>(out).subspan(rendered, frame - rendered));
      rendered = frame;
    }
  };
  for (const AudioCall& c : calls_) {
    // Sound up to the call is rendered first, so a change affects only the frames after it.
    render_to(c.time);
    switch (c.op) {
      case AudioOp::SetVolume: mixer.set_volume(c.player, static_cast<float>(c.value)); break;
      case AudioOp::SetRate: mixer.set_rate(c.player, static_cast<float>(c.value)); break;
      case AudioOp::SetCurrentTime: mixer.set_start(c.player, c.value); break;
      case AudioOp::Play: mixer.play(c.player); break;
      default: break;
    }
  }
  // Fills the stretch after the last call.
  render_to(from + seconds);
  return out;
}

std::vector<std::uint8_t> SimAudioOutput::render_wav(double from, double seconds, unsigned rate) const {
  return encode_pcm16_wav(render(from, seconds, rate), rate);
}

}  // namespace kivo::platform::sim
