// Reading a card's edges off the alpha of a painted line: the program's own latest paint must
// show the card where its page laid it out, not an older frame of another size.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/drawn_card.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// A line of `length` pixels: the card (alpha 245) over [from, to], a faint shadow below it.
std::vector<int> painted_line(int length, int from, int to) {
  std::vector<int> line(static_cast<std::size_t>(length), 0);
  for (int i = from; i <= to && i < length; ++i) line[static_cast<std::size_t>(i)] = 245;
  for (int i = to + 1; i < to + 12 && i < length; ++i) line[static_cast<std::size_t>(i)] = 40;
  return line;
}

TEST(DrawnCard, ALineShowsTheCardOnlyWithItsEdgesWhereThePageLaidThemOut) {
  struct Case {
    const char* what;
    std::vector<int> line;
    bool shows;
  };
  // The card laid out from 6 to 460 in a 467 px window.
  std::vector<int> unknown = painted_line(467, 6, 460);
  unknown[200] = -1;
  std::vector<int> edge_antialiased = painted_line(467, 6, 460);
  edge_antialiased[6] = 90;
  const Case cases[] = {
      {"the card as laid out", painted_line(467, 6, 460), true},
      {"its edges a pixel or two off (fractional points)", painted_line(467, 7, 462), true},
      {"an anti-aliased top row", edge_antialiased, true},
      {"the frame laid out at the 280 px minimum: the upper part alone", painted_line(467, 6, 273), false},
      {"a frame of a taller window: the card runs on past its bottom", painted_line(467, 6, 466), false},
      {"a frame laid out lower (another language)", painted_line(467, 13, 466), false},
      {"nothing painted", std::vector<int>(467, 0), false},
      {"a pixel not painted yet", unknown, false},
  };
  for (const Case& c : cases) EXPECT_EQ(line_shows_span(c.line, 6, 460, 3), c.shows) << c.what;
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
