#pragma once
// Whether a window's own latest paint shows its page's card whole. A web view draws the last
// frame its web process handed over; on a starved machine that frame can still be one laid out at
// an older size for seconds after the page itself has painted at the new one (and said so), and a
// window shown then shows the card cut off or a part of it. Once asked about a card, the window's
// paints are read back along the card's middle row and column until the answer is yes.
#include <optional>
#include <vector>

#include "platform/linux/painted_pixels.hpp"

typedef struct _GtkWidget GtkWidget;

namespace kivo::platform::linux_desktop {

class DrawnCard {
 public:
  // window: a toplevel; its paints are read after its widgets have painted.
  explicit DrawnCard(GtkWidget* window);
  ~DrawnCard();
  DrawnCard(const DrawnCard&) = delete;
  DrawnCard& operator=(const DrawnCard&) = delete;

  // Whether the window's latest paint shows the card (the window's pixels) from edge to edge where
  // it lies, nothing of it beyond. The first question about a card asks for a full paint and is
  // answered no; after a yes, the next question starts again from a fresh paint.
  bool shows(const PixelBox& card);

  // Called with each paint of the window (after its widgets painted).
  void read(void* cairo, int width, int height);

 private:
  void forget(int width, int height);

  GtkWidget* window_;
  unsigned long handler_ = 0;
  std::optional<PixelBox> card_;
  int width_ = 0;
  int height_ = 0;
  // Alpha down the card's middle column and along its middle row; -1 where not yet painted.
  std::vector<int> column_;
  std::vector<int> row_;
};

// Whether alpha values along a line show the card's edges at `from` and `to` (its first and last
// pixel) with nothing opaque outside; tolerance in pixels, for edges drawn at fractional points.
bool line_shows_span(const std::vector<int>& alpha, int from, int to, int tolerance);

}  // namespace kivo::platform::linux_desktop
