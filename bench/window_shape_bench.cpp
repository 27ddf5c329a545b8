// Reading one paint of the panel's window into its shape: every frame the page draws goes through
// this on the program's main thread, the whole window each time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/opaque_mask.hpp"

namespace {

using kivo::platform::linux_desktop::OpaqueMask;

constexpr int kWidth = 412, kHeight = 480, kStride = kWidth * 4;

// The panel as it paints: a transparent margin, a slightly translucent cream card with a rounded,
// anti-aliased edge, and lines of dark text on it.
std::vector<std::uint8_t> panel_frame() {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kStride) * kHeight, 0);
  auto put = [&](int x, int y, std::uint32_t argb) { std::memcpy(&frame[static_cast<std::size_t>(y * kStride + x * 4)], &argb, 4); };
  for (int y = 6; y < kHeight - 6; ++y)
    for (int x = 9; x < kWidth - 9; ++x) {
      const bool edge = x == 9 || x == kWidth - 10 || y == 6 || y == kHeight - 7;
      put(x, y, edge ? 0x80807f7cu : 0xf5f5f2eeu);
    }
  for (int line = 0; line < 12; ++line)
    for (int x = 30; x < 380; ++x)
      for (int y = 60 + line * 30; y < 72 + line * 30; ++y)
        if ((x * 7 + y * 3) % 5 == 0) put(x, y, 0xff1e2436u - static_cast<std::uint32_t>((x + y) % 40));
  return frame;
}

// The same panel with its card one step lighter: every row differs from the other paint.
std::vector<std::uint8_t> lighter(std::vector<std::uint8_t> frame) {
  for (std::size_t i = 0; i + 4 <= frame.size(); i += 4) {
    std::uint32_t argb;
    std::memcpy(&argb, &frame[i], 4);
    if (argb == 0xf5f5f2eeu) argb = 0xf5f5f3efu;
    std::memcpy(&frame[i], &argb, 4);
  }
  return frame;
}

// The same panel after a key: one more glyph on the first text line, a caret beside it.
std::vector<std::uint8_t> after_a_key(std::vector<std::uint8_t> frame) {
  for (int y = 60; y < 72; ++y)
    for (int x = 380; x < 390; ++x) {
      const std::uint32_t argb = x == 389 ? 0xff000000u : (x + y) % 3 == 0 ? 0xff1e2436u : 0xf5f5f2eeu;
      std::memcpy(&frame[static_cast<std::size_t>(y * kStride + x * 4)], &argb, 4);
    }
  return frame;
}

// Paints the two frames in turn, each a new paint as the page's.
void read_in_turn(benchmark::State& state, const std::vector<std::uint8_t>& one, const std::vector<std::uint8_t>& other) {
  std::vector<std::uint8_t> frame;
  OpaqueMask mask;
  mask.set_keep_alpha(state.range(0) != 0);
  mask.resize(kWidth, kHeight);
  bool turn = false;
  for (auto _ : state) {
    state.PauseTiming();
    frame = turn ? other : one;
    turn = !turn;
    state.ResumeTiming();
    benchmark::DoNotOptimize(mask.update(frame.data(), kStride, 0, 0, kWidth, kHeight));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Every row painted otherwise than the last time: each is read pixel by pixel.
void BM_ReadPanelPaint(benchmark::State& state) { read_in_turn(state, panel_frame(), lighter(panel_frame())); }
BENCHMARK(BM_ReadPanelPaint)->ArgName("keep_alpha")->Arg(0)->Arg(1);

// A key typed into the panel: twelve rows differ, the others take their last reading.
void BM_ReadPanelPaintAfterAKey(benchmark::State& state) { read_in_turn(state, panel_frame(), after_a_key(panel_frame())); }
BENCHMARK(BM_ReadPanelPaintAfterAKey)->ArgName("keep_alpha")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
