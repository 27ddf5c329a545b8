/*
 * Builds the sounds and the vocabulary the audio tests share. make_test_clips synthesises a
 * decaying sine for each clip and hands out views of the stored bytes, from which a test builds
 * its bank. Afterwards label_players maps player ids to names such as piano:12, heard joins those
 * names to the plays the sink logged, and names reduces them to the labels for checking order.
 */
#pragma once
// Clips made by the tests themselves, and a way to name what the sim sink played.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/sound_clips.hpp"
#include "audio/voice_bank.hpp"
#include "platform/sim/audio_sink.hpp"

namespace kivo::audio_test {

// A 44-byte-header PCM16 mono WAV of a decaying sine.
inline std::vector<std::uint8_t> sine_wav(double hz, double ms, unsigned rate = 44100, double amplitude = 0.5) {
  // Truncates to whole samples: 36 ms at 44100 Hz is 1587.6, so 1587.
  const auto n = static_cast<std::size_t>(rate * ms / 1000.0);
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The first sample is always 0, and the level falls by a factor of e every 125 ms.
    samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * t) * std::exp(-t * 8));
  }
  return platform::sim::encode_pcm16_wav(samples, rate);
}

// Equal temperament from A4: note 69 is 440 Hz, and 12 notes up doubles it to 880.
inline double midi_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// The clips are views of bytes held in storage, so at least one copy of this struct must live as
// long as the views are used. Storage sits behind a shared pointer, so returning or copying the
// struct leaves the bytes where they are.
struct TestClips {
  std::shared_ptr<std::vector<std::vector<std::uint8_t>>> storage = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
  audio_engine::SoundClips clips;

  audio_engine::WavView add(std::vector<std::uint8_t> wav) {
    // Has an effect on the first call only. make_test_clips adds 30 clips, well within 64.
    storage->reserve(64);  // views must stay valid
    storage->push_back(std::move(wav));
    return storage->back();
  }
};

// Frequencies differ within each group so that its clips can be told apart, and the roots sound at
// their own note's pitch.
inline TestClips make_test_clips() {
  TestClips t;
  for (unsigned i = 0; i < 6; ++i) t.clips.clicks[i] = t.add(sine_wav(2000 + 150 * i, 36));
  for (unsigned i = 0; i < 2; ++i) t.clips.accents[i] = t.add(sine_wav(1500 + 200 * i, 44));
  t.clips.chime_tick = t.add(sine_wav(3000, 42));
  static constexpr double kCueMs[11] = {240, 130, 150, 115, 190, 280, 240, 95, 64, 220, 54};
  for (unsigned i = 0; i < 11; ++i) t.clips.cues[i] = t.add(sine_wav(500 + 50 * i, kCueMs[i]));
  static constexpr double kPianoMs[6] = {275, 255, 240, 225, 210, 195};
  for (unsigned i = 0; i < 6; ++i)
    t.clips.piano_roots[i] = t.add(sine_wav(midi_hz(audio_engine::PIANO_ROOTS[i]), kPianoMs[i]));
  for (unsigned i = 0; i < 4; ++i)
    t.clips.music_box_roots[i] = t.add(sine_wav(midi_hz(audio_engine::MUSIC_BOX_ROOTS[i]), 185));
  return t;
}

// "piano:12", "click:3", "cue:0" ... for every voice of the bank.
inline std::map<std::size_t, std::string> label_players(const audio_engine::NativeBank& bank) {
  std::map<std::size_t, std::string> labels;
  const auto add = [&](const audio_engine::VariantVoiceBank& b, const std::string& name) {
    // Voices of one slot share a label, so a label tells which variant sounded but not which
    // voice.
    for (std::size_t s = 0; s < b.slot_count(); ++s)
      for (const auto& v : b.slot(s).voices) labels[platform::sim::SimAudioOutput::id_of(*v)] = name + ":" + std::to_string(s);
  };
  add(bank.click_bank, "click");
  add(bank.accent_bank, "accent");
  add(bank.chime_tick_bank, "tick");
  add(bank.music_box_bank, "box");
  add(bank.piano_bank, "piano");
  // Cues have a bank each, so the bank number joins the name and the slot follows: cue10:0.
  for (std::size_t c = 0; c < bank.cue_banks.size(); ++c) add(bank.cue_banks[c], "cue" + std::to_string(c));
  return labels;
}

struct Heard {
  std::string what;
  float volume;
  float rate;
  double time;
};

inline std::vector<Heard> heard(const platform::sim::SimAudioOutput& sink, const audio_engine::NativeBank& bank) {
  const auto labels = label_players(bank);
  std::vector<Heard> out;
  // Keeps the order of the sink's log. at() throws if a play came from a player outside this bank,
  // so the sink must serve this bank alone.
  for (const auto& p : sink.plays()) out.push_back({labels.at(p.player), p.volume, p.rate, p.time});
  return out;
}

inline std::vector<std::string> names(const std::vector<Heard>& h) {
  std::vector<std::string> out;
  for (const auto& x : h) out.push_back(x.what);
  return out;
}

}  // namespace kivo::audio_test
