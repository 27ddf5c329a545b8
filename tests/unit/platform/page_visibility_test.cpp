/*
 * Drives a PageVisibility through mapped, minimised, covered and locked reports and checks both
 * what hidden() answers and which notices its callback receives. Each test owns a Recorder that
 * keeps the notices in order, so comparing the whole list also catches a repeated, missing or
 * misplaced one. Under these expectations a window counts as hidden until it is reported mapped,
 * and a notice is due only when the combined answer for that label changes.
 */
#include "platform/page_visibility.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using kivo::platform::PageVisibility;

namespace {

struct Recorder {
  std::vector<std::pair<std::string, bool>> told;
  // The callback holds this Recorder's address, so a copy or move would keep writing to the first
  // object's list. told is declared first, so it exists before the callback can run.
  PageVisibility visibility{[this](const std::string& label, bool hidden) { told.emplace_back(label, hidden); }};
};

}  // namespace

TEST(PageVisibility, EachFactHidesAMappedWindowAndOnlyChangesAreTold) {
  struct Case {
    const char* what;
    void (*hide)(PageVisibility&);
    void (*show)(PageVisibility&);
  };
  const Case cases[] = {
      {"unmapped", [](PageVisibility& v) { v.set_mapped("pet", false); },
       [](PageVisibility& v) { v.set_mapped("pet", true); }},
      {"minimised", [](PageVisibility& v) { v.set_iconified("pet", true); },
       [](PageVisibility& v) { v.set_iconified("pet", false); }},
      {"covered", [](PageVisibility& v) { v.set_fully_obscured("pet", true); },
       [](PageVisibility& v) { v.set_fully_obscured("pet", false); }},
      {"locked", [](PageVisibility& v) { v.set_screen_locked(true); },
       [](PageVisibility& v) { v.set_screen_locked(false); }},
  };
  for (const auto& c : cases) {
    Recorder r;
    r.visibility.set_mapped("pet", true);
    // Mapping is itself a change from hidden to shown and earns one notice. It is cleared next, so
    // the last comparison holds only the case's own pair.
    ASSERT_EQ(r.told, (std::vector<std::pair<std::string, bool>>{{"pet", false}})) << c.what;
    r.told.clear();
    c.hide(r.visibility);
    c.hide(r.visibility);  // a repeat is no news
    EXPECT_TRUE(r.visibility.hidden("pet")) << c.what;
    c.show(r.visibility);
    c.show(r.visibility);
    EXPECT_FALSE(r.visibility.hidden("pet")) << c.what;
    EXPECT_EQ(r.told, (std::vector<std::pair<std::string, bool>>{{"pet", true}, {"pet", false}})) << c.what;
  }
}

TEST(PageVisibility, APageStaysHiddenUntilEveryReasonIsGone) {
  Recorder r;
  r.visibility.set_mapped("pet", true);
  r.visibility.set_mapped("optimizer", true);
  r.visibility.set_fully_obscured("pet", true);
  r.visibility.set_screen_locked(true);  // only the panel is news: the pet was hidden already
  r.visibility.set_fully_obscured("pet", false);
  EXPECT_TRUE(r.visibility.hidden("pet"));
  r.visibility.set_screen_locked(false);
  // Uncovering the pet adds no entry, because the lock still hides it. Unlocking then shows both
  // windows, and the optimizer's notice is expected before the pet's.
  const std::vector<std::pair<std::string, bool>> expected{
      {"pet", false}, {"optimizer", false}, {"pet", true}, {"optimizer", true}, {"optimizer", false}, {"pet", false}};
  EXPECT_EQ(r.told, expected);
}

TEST(PageVisibility, AWindowNeverReportedIsHiddenAndUnmappingForgetsItsCover) {
  Recorder r;
  EXPECT_TRUE(r.visibility.hidden("panel"));
  r.visibility.set_mapped("pet", true);
  r.visibility.set_fully_obscured("pet", true);
  r.visibility.set_mapped("pet", false);
  r.told.clear();
  // Mapped again, the window shows until a new report says it is covered.
  r.visibility.set_mapped("pet", true);
  EXPECT_FALSE(r.visibility.hidden("pet"));
  EXPECT_EQ(r.told, (std::vector<std::pair<std::string, bool>>{{"pet", false}}));
}
