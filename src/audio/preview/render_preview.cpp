// Renders a piece typed at a steady pace through the real audio worker into a WAV, using the
// sim sink's offline mix: kivo_audio_preview <out.wav> <sounds dir> [piece] [keys per second]
#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/audio_worker.hpp"
#include "audio/repertoire.hpp"
#include "platform/sim/audio_sink.hpp"
#include "support/files.hpp"

using namespace kivo::audio_engine;

// Exits with 2 for bad arguments and 1 when a clip cannot be read or the WAV cannot be written.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <out.wav> <sounds dir> [piece] [keys per second]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out_path = argv[1];
  const std::filesystem::path sounds = argv[2];
  const auto piece = piece_from_name(argc > 3 ? argv[3] : "fur_elise");
  const double keys_per_second = argc > 4 ? std::atof(argv[4]) : 6.0;
  // AutoCycle names no single score to render. The pace test is negated so that NaN fails too, and
  // text that is no number becomes 0 in atof and is refused as well.
  if (!piece || *piece == PianoPieceId::AutoCycle || !(keys_per_second > 0.5 && keys_per_second < 50)) {
    std::fprintf(stderr, "unknown piece or pace\n");
    return 2;
  }

  // The clips are spans into these buffers, so `files` must stay alive and unchanged as long as
  // the clips are in use. The loop keeps the order of sound_clip_file_names, by which
  // clips_from_files assigns them.
  std::vector<std::vector<std::uint8_t>> files;
  for (const std::string& name : sound_clip_file_names()) {
    auto bytes = kivo::support::read_file_bounded(sounds / name, 4 << 20);
    if (!bytes) {
      std::fprintf(stderr, "missing sound clip %s (build kivo_sound_assets first)\n", (sounds / name).c_str());
      return 1;
    }
    files.emplace_back(bytes->begin(), bytes->end());
  }

  // Time is simulated: `now` moves only in the strike loop, so nothing waits for real time. The
  // sink's clock reads `now` by reference and reports seconds since t0.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  auto now = t0;
  kivo::platform::sim::SimAudioOutput sink;
  sink.set_clock([&] { return std::chrono::duration<double>(now - t0).count(); });
  AudioSettings settings;
  settings.typingToneMode = TypingToneMode::Piano;
  settings.pianoPiece = *piece;
  AudioWorker worker(sink, clips_from_files(files), settings, true);
  sink.clear_calls();

  const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / keys_per_second));
  // One strike per step plays the piece through exactly once.
  const std::size_t strikes = kivo::score_sequencer::score_of(*piece).size();
  for (std::size_t i = 0; i < strikes; ++i, now += step) {
    // The worker is brought up to this instant before it receives the strike that falls on it.
    worker.run_due(now, now);
    worker.handle(Cue{KeyStrike{1, false, false, i + 1}}, now);
  }
  // `now` already stands one step past the last strike, and a second is added for the ending: 60
  // strikes at 6 per second give 10 + 1 = 11 s.
  const double seconds = std::chrono::duration<double>(now - t0).count() + 1.0;
  std::filesystem::create_directories(out_path.parent_path());
  const auto wav = sink.render_wav(0.0, seconds);
  const auto written = kivo::support::publish_atomically(
      out_path, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
  if (!written) {
    std::fprintf(stderr, "cannot write %s\n", out_path.c_str());
    return 1;
  }
  std::printf("%s: %zu strikes, %.1f s\n", out_path.c_str(), strikes, seconds);
  return 0;
}
