/*
 * Pins the built-in piano scores note by note where it matters and by totals elsewhere, so that an
 * accidental edit to a piece shows up. A score is a list of steps; a step has its melody note
 * first, accompaniment after it, and one velocity per note. The table of shapes drives the checks
 * on length, opening and closing, while the range checks walk the full repertoire. The last tests
 * build small scores of their own through push_step and the text notation.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "audio/pieces/notation.hpp"
#include "audio/repertoire.hpp"

using namespace kivo::score_sequencer;
using kivo::audio_engine::PianoPieceId;

namespace {

// Expected outline of one piece. The histogram entries must add up to steps: FurElise has 211 + 23
// + 17 + 1 = 252.
struct Shape {
  PianoPieceId id;
  std::size_t steps;
  std::array<int, 4> histogram;  // steps with 1, 2, 3, 4 notes
  std::array<int, 6> opening;    // melody notes of the preview steps
};

// The preview notes of the page catalogue; "moonlight" previews from its seventh step.
constexpr Shape kShapes[] = {
    {PianoPieceId::FurElise, 252, {211, 23, 17, 1}, {76, 75, 76, 75, 76, 71}},
    {PianoPieceId::TurkishMarch, 98, {55, 43, 0, 0}, {71, 69, 68, 69, 72, 74}},
    {PianoPieceId::MinuetInG, 93, {62, 31, 0, 0}, {74, 67, 69, 71, 72, 74}},
    {PianoPieceId::SpringVivaldi, 85, {50, 35, 0, 0}, {76, 80, 80, 80, 78, 76}},
    {PianoPieceId::LaCampanella, 77, {45, 32, 0, 0}, {71, 83, 71, 83, 81, 79}},
    {PianoPieceId::Moonlight, 77, {41, 8, 27, 1}, {68, 61, 64, 68, 68, 69}},
    {PianoPieceId::ClairDeLune, 72, {35, 37, 0, 0}, {80, 77, 75, 77, 75, 73}},
    {PianoPieceId::ChopinNocturne, 79, {43, 36, 0, 0}, {70, 79, 77, 79, 77, 75}},
    {PianoPieceId::GymnopedieNo1, 73, {36, 37, 0, 0}, {78, 81, 79, 78, 73, 71}},
    {PianoPieceId::Traumerei, 72, {46, 26, 0, 0}, {60, 65, 64, 65, 69, 72}},
    {PianoPieceId::CanonInD, 94, {54, 40, 0, 0}, {78, 76, 74, 73, 71, 69}},
    {PianoPieceId::SwanLake, 76, {45, 30, 0, 1}, {78, 71, 73, 74, 76, 78}},
    {PianoPieceId::Liebestraum, 74, {43, 31, 0, 0}, {72, 72, 71, 72, 75, 73}},
    {PianoPieceId::Greensleeves, 79, {45, 33, 0, 1}, {69, 72, 74, 76, 77, 76}},
    {PianoPieceId::OdeToJoy, 101, {49, 44, 7, 1}, {64, 64, 65, 67, 67, 65}},
    {PianoPieceId::HungarianDance5, 87, {49, 36, 1, 1}, {62, 67, 70, 74, 70, 79}},
    {PianoPieceId::TwinkleVariations, 85, {53, 32, 0, 0}, {72, 72, 79, 79, 81, 81}},
};

// Compares len steps from the 0-based positions a and b. Nothing checks the bounds, so a + len and
// b + len must not exceed the size of the score.
bool same_steps(const Score& s, std::size_t a, std::size_t b, std::size_t len) {
  return std::equal(s.begin() + a, s.begin() + a + len, s.begin() + b);
}


}  // namespace

TEST(Repertoire, EveryPieceHasItsLengthHistogramAndOpening) {
  std::size_t total = 0;
  for (const Shape& shape : kShapes) {
    const Score& s = score_of(shape.id);
    SCOPED_TRACE(std::string(kivo::audio_engine::name_of(shape.id)));
    EXPECT_EQ(s.size(), shape.steps);
    std::array<int, 4> hist{};
    for (const NoteEvent& e : s) {
      // These two limits stop the test before a size outside 1 to 4 could index past the
      // histogram.
      ASSERT_GE(e.notes.size(), 1u);
      ASSERT_LE(e.notes.size(), 4u);
      ASSERT_EQ(e.velocities.size(), e.notes.size());
      ++hist[e.notes.size() - 1];
    }
    EXPECT_EQ(hist, shape.histogram);
    // Moonlight's preview starts at its seventh step, which is index 6.
    const std::size_t from = shape.id == PianoPieceId::Moonlight ? 6 : 0;
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s[from + i].notes[0], shape.opening[i]) << "step " << from + i + 1;
    EXPECT_TRUE(s.front().accent);
    EXPECT_TRUE(s.back().accent);
    total += s.size();
  }
  // The sum of the steps column; a piece that changes length has to change both its row and this
  // number.
  EXPECT_EQ(total, 1574u);
}

TEST(Repertoire, RangesAccentsAndVelocitiesHoldOverTheWholeRepertoire) {
  int accents = 0, accented_chords = 0, chords = 0, accented_singles = 0;
  for (const Score& s : full_repertoire()) {
    for (const NoteEvent& e : s) {
      EXPECT_GE(e.notes[0], 52);
      EXPECT_LE(e.notes[0], 84);
      for (std::size_t i = 1; i < e.notes.size(); ++i) {
        EXPECT_GE(e.notes[i], 37);
        // The melody must be strictly the highest note and, below, strictly the loudest; equal
        // values fail.
        EXPECT_LT(e.notes[i], e.notes[0]);  // accompaniment sits below the melody
      }
      EXPECT_GE(e.velocities[0], 0.74f);
      EXPECT_LE(e.velocities[0], 1.14f);
      for (std::size_t i = 1; i < e.velocities.size(); ++i) EXPECT_LT(e.velocities[i], e.velocities[0]);
      accents += e.accent;
      chords += e.notes.size() > 1;
      accented_chords += e.accent && e.notes.size() > 1;
      accented_singles += e.accent && e.notes.size() == 1;
    }
  }
  // Follows from the shapes: 1574 steps less the 962 with a single note.
  EXPECT_EQ(chords, 612);
  EXPECT_EQ(accented_chords, 467);
  EXPECT_EQ(accented_singles, 34);
  // Must equal the two counts above: 467 stressed chords and 34 stressed single notes.
  EXPECT_EQ(accents, 501);
}

TEST(Repertoire, ClosingStepsAndFixedRows) {
  const PianoPieceId chords[] = {PianoPieceId::FurElise, PianoPieceId::Moonlight, PianoPieceId::SwanLake,
                                 PianoPieceId::Greensleeves, PianoPieceId::OdeToJoy, PianoPieceId::HungarianDance5};
  for (const Shape& shape : kShapes) {
    // These six pieces end on a four-note chord, the one such step in their histograms; the others
    // end on two notes.
    const bool closing_chord = std::find(std::begin(chords), std::end(chords), shape.id) != std::end(chords);
    EXPECT_EQ(score_of(shape.id).back().notes.size(), closing_chord ? 4u : 2u) << kivo::audio_engine::name_of(shape.id);
  }

  struct Row {
    PianoPieceId id;
    std::size_t step;  // 1-based
    std::vector<std::uint8_t> notes;
    bool accent;
    float velocity;
  };
  // Spot checks of exact notes, stress and melody velocity, which the histogram and opening checks
  // would not notice.
  const Row rows[] = {
      {PianoPieceId::FurElise, 1, {76}, true, 0.94f},  {PianoPieceId::FurElise, 2, {75}, false, 0.88f},
      {PianoPieceId::FurElise, 3, {76}, false, 0.94f}, {PianoPieceId::FurElise, 4, {75}, false, 0.88f},
      {PianoPieceId::FurElise, 5, {76}, false, 0.96f}, {PianoPieceId::FurElise, 6, {71}, false, 0.90f},
      {PianoPieceId::FurElise, 7, {74}, false, 0.94f}, {PianoPieceId::FurElise, 8, {72}, false, 0.90f},
      {PianoPieceId::FurElise, 9, {69, 45}, true, 1.04f},
      {PianoPieceId::CanonInD, 1, {78, 50}, true, 1.04f}, {PianoPieceId::CanonInD, 2, {76, 45}, true, 0.98f},
      {PianoPieceId::CanonInD, 3, {74, 47}, true, 1.00f}, {PianoPieceId::CanonInD, 4, {73, 42}, true, 0.96f},
      {PianoPieceId::CanonInD, 5, {71, 43}, true, 0.98f}, {PianoPieceId::CanonInD, 6, {69, 38}, true, 0.94f},
      {PianoPieceId::Moonlight, 1, {56, 49}, true, 0.92f}, {PianoPieceId::Moonlight, 7, {68, 49, 56}, true, 1.04f},
      {PianoPieceId::Moonlight, 77, {61, 37, 49, 56}, true, 1.10f},
      {PianoPieceId::SwanLake, 76, {71, 47, 54, 62}, true, 1.12f},
  };
  for (const Row& r : rows) {
    // Rows count steps from 1, hence the - 1; at() throws if a score has become too short.
    const NoteEvent& e = score_of(r.id).at(r.step - 1);
    SCOPED_TRACE(std::string(kivo::audio_engine::name_of(r.id)) + " step " + std::to_string(r.step));
    EXPECT_EQ(e.notes, r.notes);
    EXPECT_EQ(e.accent, r.accent);
    EXPECT_FLOAT_EQ(e.velocities[0], r.velocity);
  }
}

TEST(Repertoire, RepeatedSectionsAreIdentical) {
  const Score& fur = score_of(PianoPieceId::FurElise);
  // A(24) A'(21) B(20) A' C(39) A A' D(36) A A': A and A' share their first 18 steps.
  EXPECT_TRUE(same_steps(fur, 0, 24, 18));
  // Offsets are running sums of the section lengths: the second A' starts at 24 + 21 + 20 = 65.
  // The last one ends at index 250, which leaves index 251 for the closing chord.
  EXPECT_TRUE(same_steps(fur, 24, 65, 21));
  EXPECT_TRUE(same_steps(fur, 0, 125, 24));
  EXPECT_TRUE(same_steps(fur, 24, 149, 21));
  EXPECT_TRUE(same_steps(fur, 0, 206, 24));
  EXPECT_TRUE(same_steps(fur, 24, 230, 21));
  // Nineteen steps take in the first one after the shared 18, where A and A' part.
  EXPECT_FALSE(same_steps(fur, 0, 24, 19));  // the endings differ

  const Score& swan = score_of(PianoPieceId::SwanLake);
  EXPECT_TRUE(same_steps(swan, 0, 16, 16));
  // This return fills indexes 59 to 74, so just the closing chord at 75 follows.
  EXPECT_TRUE(same_steps(swan, 0, 59, 16));

  // Both positions are 0-based, unlike Row::step. HungarianDance5 has two rows because its opening
  // 20 steps come back at 20 and again at 65.
  struct Repeat {
    PianoPieceId id;
    std::size_t first, again, length;
  } repeats[] = {
      {PianoPieceId::TurkishMarch, 0, 34, 25},    {PianoPieceId::MinuetInG, 0, 32, 26},
      {PianoPieceId::SpringVivaldi, 0, 48, 25},   {PianoPieceId::LaCampanella, 0, 43, 16},
      {PianoPieceId::ChopinNocturne, 0, 47, 17},  {PianoPieceId::Traumerei, 0, 51, 18},
      {PianoPieceId::HungarianDance5, 0, 20, 20}, {PianoPieceId::HungarianDance5, 0, 65, 20},
  };
  for (const Repeat& r : repeats)
    EXPECT_TRUE(same_steps(score_of(r.id), r.first, r.again, r.length)) << kivo::audio_engine::name_of(r.id);

  // Ode to Joy: P, P', P'' share a phrase; P'' thickens steps 1 and 5; Q' is Q an octave up.
  const Score& ode = score_of(PianoPieceId::OdeToJoy);
  // P covers indexes 0 to 14, P' 15 to 29, Q 30 to 46, P'' 47 to 61 and Q' 62 to 78. Only the
  // melody of the first 12 steps is compared here, so the accompaniment may differ.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(ode[i].notes[0], ode[15 + i].notes[0]);
  EXPECT_NE(ode[14].notes[0], ode[29].notes[0]);  // half against full cadence
  EXPECT_TRUE(same_steps(ode, 15, 47, 15) == false);
  // Indexes 47 and 51 are steps 1 and 5 of P'', each with a third note added.
  EXPECT_EQ(ode[47].notes.size(), 3u);
  EXPECT_EQ(ode[51].notes.size(), 3u);
  // An octave is 12 semitones, so each melody note of Q' must be exactly 12 above its partner in
  // Q.
  for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(ode[62 + i].notes[0], ode[30 + i].notes[0] + 12);

  // Gymnopedie closes with 12 steps stressed exactly where they carry a second note.
  const Score& gym = score_of(PianoPieceId::GymnopedieNo1);
  for (std::size_t i = 61; i < 73; ++i) EXPECT_EQ(gym[i].accent, gym[i].notes.size() == 2) << i;
}

// Accompaniment velocities are fractions of the melody's. In the three-note step 1.14 * 0.54 =
// 0.6156 and 1.14 * 0.42 = 0.4788; in the two-note step 0.4 * 0.65 = 0.26. A fourth note gets the
// same 0.42 as the third.
TEST(Repertoire, PushStepDerivesQuieterAccompaniment) {
  Score s;
  push_step(s, {70, 60, 50}, true, 1.14f);
  push_step(s, {70, 60}, false, 0.4f);
  push_step(s, {70, 60, 50, 40}, true, 1.0f);
  EXPECT_FLOAT_EQ(s[0].velocities[1], 0.6156f);
  EXPECT_FLOAT_EQ(s[0].velocities[2], 0.4788f);
  EXPECT_FLOAT_EQ(s[1].velocities[1], 0.26f);
  EXPECT_EQ(s[2].velocities, (std::vector<float>{1.0f, 0.54f, 0.42f, 0.42f}));
}

TEST(Repertoire, BuiltOnceForConcurrentFirstCallers) {
  std::array<const FullRepertoire*, 4> seen{};
  std::array<std::thread, 4> threads;
  // The index is captured by value because the loop goes on changing it while the threads run.
  // Each thread writes its own slot, and the joins come before the reads.
  for (std::size_t i = 0; i < threads.size(); ++i) threads[i] = std::thread([&, i] { seen[i] = &full_repertoire(); });
  for (auto& t : threads) t.join();
  // Equal addresses mean that all callers got the same object and not equal copies.
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  // AutoCycle has no score of its own and shares the one of FurElise.
  EXPECT_EQ(&score_of(PianoPieceId::AutoCycle), &score_of(PianoPieceId::FurElise));
}

TEST(ScoreNotation, ParsesNamesNumbersAndMarks) {
  using kivo::score_sequencer::pieces::append_steps;
  Score s;
  // The text gives eight steps: bars and the comment up to the line break add none. A # within a
  // name is a sharp, so C#4 and Db4 are both 61, and names and numbers can be mixed in one chord.
  EXPECT_TRUE(append_steps(s, "C4 C#4+60 Db4:90! | A4+A2:92 A4+A2:93 A4+A2! A4+A2:120. # comment\n B3"));
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[0].notes, std::vector<std::uint8_t>{60});
  EXPECT_EQ(s[1].notes, (std::vector<std::uint8_t>{61, 60}));
  EXPECT_EQ(s[2].notes[0], 61);
  EXPECT_TRUE(s[2].accent);
  EXPECT_FLOAT_EQ(s[2].velocities[0], 0.90f);
  EXPECT_FALSE(s[3].accent);  // a quiet chord is not stressed
  // For a chord without a mark the stress depends on the velocity: 92 is below the limit and 93
  // reaches it.
  EXPECT_TRUE(s[4].accent);
  EXPECT_TRUE(s[5].accent);
  // The trailing dot takes the stress away, although 120 is well above that limit.
  EXPECT_FALSE(s[6].accent);
  EXPECT_EQ(s[7].notes[0], 59);

  // In turn: an unknown note letter, no octave, nothing after the plus, a velocity that is no
  // number, an unknown mark, and a note number out of range. Each gets a fresh score, so one
  // failure cannot affect the next.
  for (const char* bad : {"H4", "C", "C4+", "C4:x", "C4?", "999"}) {
    Score t;
    EXPECT_FALSE(append_steps(t, bad)) << bad;
  }
}
