#pragma once
// The fox's face, drawn in head space: origin at the head point, x to the right, y down, logical pixels.
// The body frames and the face atlas draw faces with the same code, so an atlas tile lands exactly on the
// features it replaces.
#include <array>
#include <cairo.h>

#include "geom.hpp"

namespace kivo::art {

enum class Eyes { Open, Happy, Closed, Wide, Spiral, Wink, Focus, Squeeze };
enum class Mouth { Smile, Open, Flat, Small, Grin, Wavy, Tongue };

struct FaceSpec {
  Eyes eyes = Eyes::Open;
  double open = 1;   // eyelid opening for open eyes, 0..1
  Vec look;          // pupil offset, -1..1 each way
  Mouth mouth = Mouth::Smile;
  double mouth_open = 0;  // for Open/Grin/Small, 0..1
  double blush = 0.55;
  double brow = 0;        // > 0 worried brows, < 0 determined brows
};

FaceSpec face_mix(const FaceSpec& a, const FaceSpec& b, double t);

// Where the face sits inside head space; the atlas tile covers kTileLeft..kTileLeft+kTileW and
// kTileTop..kTileTop+kTileH (logical pixels).
constexpr double kTileLeft = -26;
constexpr double kTileTop = -4;
constexpr double kTileW = 52;
constexpr double kTileH = 31;
constexpr double kEyeX = 12.5;
constexpr double kEyeY = 9.5;

void draw_face(cairo_t* cr, const FaceSpec& face);
// Soft fur-coloured blots over every place a face feature can occupy; an atlas tile paints these under
// its features so the body's own face does not show through.
void draw_face_cover(cairo_t* cr);

enum class Mood { Calm, Curious, Playful, Focused, Caring, Sleepy };
constexpr std::array<Mood, 6> kMoods{Mood::Calm, Mood::Curious, Mood::Playful, Mood::Focused, Mood::Caring,
                                     Mood::Sleepy};
FaceSpec mood_face(Mood mood);

}  // namespace kivo::art
