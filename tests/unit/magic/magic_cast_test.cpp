// The magic shortcut end to end on the simulated desktop: a text field in another application,
// the scripted chat-completions server, the pasteboard and the synthetic keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "../prompt/fake_chat_server.hpp"
#include "../prompt/server_of_user.hpp"
#include "magic/magic_cast.hpp"
#include "magic/magic_clipboard_loan.hpp"
#include "magic/magic_pasteboard.hpp"
#include "magic/magic_paste_back.hpp"
#include "magic/magic_state.hpp"
#include "shell/magic_host.hpp"
#include "support/unicode.hpp"
#include "unit/app/window_fixture.hpp"
#include "eventually.hpp"

namespace kivo::lib {
namespace {

using namespace std::chrono_literals;
using test::FakeChatServer;
using test::ScriptStep;

constexpr int kNotesPid = 70;
constexpr std::uint32_t kNotesWindow = 9;

class MagicCast : public testing::WindowFixture {
 protected:
  MagicCast() {
    desktop().accessibility.set_trusted(true);
    desktop().workspace.add_app({kNotesPid, "Notes", ""});
    desktop().workspace.set_windows(
        {platform::ListedWindow{0, kNotesPid, "Notes", platform::Rect{0, 0, 1000, 700}, kNotesWindow, 1.0}});
    auto app_node = desktop().accessibility.app_node(kNotesPid);
    window_node = desktop().accessibility.add_child(app_node, "AXWindow", platform::Rect{0, 0, 1000, 700});
    window_node->attributes["AXTitle"] = std::string("Notes");
    app_node->attributes["AXFocusedWindow"] = platform::AxElement(window_node);
    field = desktop().accessibility.add_child(window_node, "AXTextArea", platform::Rect{100, 400, 600, 100});
    set_field("please make this prompt much better for me");
    field->attributes["AXFocused"] = true;
    desktop().accessibility.set_focused(kNotesPid, field);
    desktop().workspace.set_frontmost(kNotesPid);
    desktop().accessibility.set_frontmost_app(kNotesPid);
    // The field answers select-all, copy and paste like a text box, the paste `paste_delay` after
    // it was sent (its application busy or stopped until then). With a `stall`, its application
    // stops at the next select-all for that long: it answers nothing and copies when it wakes.
    desktop().keyboard.set_chord_listener([this](platform::SyntheticKey key) {
      if (key == platform::SyntheticKey::A && stall.count() > 0) {
        {
          std::lock_guard<std::mutex> g(pending_mutex);
          stalled_until = desktop().clock().now() + std::exchange(stall, 0ms);
        }
        desktop().accessibility.set_app_latency(kNotesPid, 60s);
      }
      // A copy is stamped with the time of the key that asked for it, however late it comes.
      if (key == platform::SyntheticKey::C && copies) {
        {
          std::lock_guard<std::mutex> g(pending_mutex);
          if (stalled_until) {
            copy_pending = desktop().keyboard.last_chord_time();
            return;
          }
          if (copy_delay.count() > 0) {
            copy_at = desktop().clock().now() + copy_delay;
            copy_at_key = desktop().keyboard.last_chord_time();
            return;
          }
        }
        desktop().pasteboard.copy_from(kNotesWindow, copy_source, copy_time(desktop().keyboard.last_chord_time()));
      }
      if (key != platform::SyntheticKey::V) return;
      if (paste_delay.count() == 0) return paste_now();
      std::lock_guard<std::mutex> g(pending_mutex);
      pending_paste = desktop().clock().now() + paste_delay;
    });
    desktop().manual_clock()->set_on_advance([this](support::Instant now) {
      bool wake = false, paste = false, catch_up = false;
      std::optional<platform::InputTime> copy;
      std::vector<std::function<void()>> due;
      {
        std::lock_guard<std::mutex> g(pending_mutex);
        if (stalled_until && now >= *stalled_until) {
          stalled_until.reset();
          wake = true;
          copy = std::exchange(copy_pending, std::nullopt);
        }
        if (copy_at && now >= *copy_at) {
          copy_at.reset();
          copy = copy_at_key;
        }
        if (pending_paste && now >= *pending_paste) {
          pending_paste.reset();
          paste = true;
        }
        if (user_copy_at && now >= *user_copy_at) {
          user_copy_at.reset();
          desktop().pasteboard.copy_from(user_copy_window, "a newer copy of the user's");
        }
        if (now - manager_seen >= manager_lag) {
          manager_seen = now;
          catch_up = true;
        }
        for (auto it = timed.begin(); it != timed.end();) {
          if (now < it->first) {
            ++it;
            continue;
          }
          due.push_back(std::move(it->second));
          it = timed.erase(it);
        }
      }
      if (wake) desktop().accessibility.set_app_latency(kNotesPid, 0ms);
      if (copy) desktop().pasteboard.copy_from(kNotesWindow, copy_source, copy_time(*copy));
      for (auto& act : due) act();
      if (paste) paste_now();
      if (catch_up) desktop().pasteboard.manager_catch_up();
    });
  }
  ~MagicCast() override { desktop().manual_clock()->set_on_advance(nullptr); }

  // The application asks for the clipboard's text from its window and puts it in the field, which
  // shows it unless it is opaque to Accessibility.
  void paste_now() {
    const std::string taken = desktop().pasteboard.take_text(kNotesWindow).value_or("");
    pasted.push_back(taken);
    std::string text = taken;
    if (single_line) std::replace(text.begin(), text.end(), '\n', ' ');
    if (max_length) text = std::string(support::truncate_chars(text, *max_length));
    if (opaque) {
      copy_source = text;
    } else {
      set_field(text);
    }
    if (on_paste) on_paste();
  }

  void set_field(const std::string& text) {
    field->attributes["AXValue"] = text;
    copy_source = text;
  }
  std::string field_text() { return std::get<std::string>(field->attributes["AXValue"]); }

  void use_server(FakeChatServer& server, bool consent = true) { use_server(server.base_url(), consent); }
  void use_server(const std::string& base_url, bool consent = true) {
    auto prefs = state().preferences.lock();
    prefs->magicOptimize.consentGranted = consent;
    prefs->clientProfile = json::Value::object(
        {{"modelSettings", json::Value::object({{"providerMode", "custom"}, {"customBaseUrl", base_url}})}});
  }

  static std::vector<ScriptStep> answer(const std::string& text) {
    return {ScriptStep::bytes_of(FakeChatServer::head(200)), ScriptStep::bytes_of(FakeChatServer::sse_delta(text)),
            ScriptStep::bytes_of("data: [DONE]\n\n")};
  }

  json::Value state_now() { return *started->invoke("get_magic_state", json::Value::object())->value(); }
  std::string phase() { return state_now().find("phase")->as_string(); }
  std::string bubble() {
    auto v = state_now();
    return v.find("bubbleText")->is_string() ? v.find("bubbleText")->as_string() : "";
  }
  void press() {
    trigger_magic_shortcut(magic_host(app()));
    run();
  }
  // The field's application stops: it answers nothing for that long, then everything at once.
  void stop_notes_for(std::chrono::milliseconds stopped) {
    {
      std::lock_guard<std::mutex> g(pending_mutex);
      stalled_until.reset();
      if (stopped.count() > 0) stalled_until = desktop().clock().now() + stopped;
    }
    if (stopped.count() > 0) desktop().accessibility.set_app_latency(kNotesPid, 60s);
  }

  platform::sim::SimAxNodePtr window_node;
  platform::sim::SimAxNodePtr field;
  std::string copy_source;
  std::chrono::milliseconds paste_delay{0};
  bool opaque = false;
  bool single_line = false;
  std::optional<std::size_t> max_length;  // the field keeps this many characters of a paste
  std::vector<std::string> pasted;  // what the field's application took at each paste
  std::function<void()> on_paste;   // what follows a paste
  std::mutex pending_mutex;
  std::optional<support::Instant> pending_paste;
  bool copies = true;  // the field's application answers Ctrl+C
  std::chrono::milliseconds stall{0};
  std::optional<support::Instant> stalled_until;
  std::optional<platform::InputTime> copy_pending;  // the time of the key a stalled copy is for
  // The application stamps a copy with the time it copies at (as one that copies outside the
  // key's own handling does), not with the key's.
  bool copy_stamped_late = false;
  platform::InputTime copy_time(platform::InputTime key) {
    return copy_stamped_late ? platform::sim::next_input_tick() : key;
  }
  std::optional<support::Instant> user_copy_at;  // the user copies something else then
  // Ctrl+C copies this long after it came, accessibility answering meanwhile (a browser whose page
  // is busy: another process handles the keys).
  std::chrono::milliseconds copy_delay{0};
  std::optional<support::Instant> copy_at;
  platform::InputTime copy_at_key{};  // the time of the key that delayed copy is for
  std::uint32_t user_copy_window = 0;             // where (0: another application)
  // What the user (or the test) does once the clock reaches a time, whoever is waiting then.
  std::vector<std::pair<support::Instant, std::function<void()>>> timed;
  void at(std::chrono::milliseconds after, std::function<void()> act) {
    std::lock_guard<std::mutex> g(pending_mutex);
    timed.emplace_back(desktop().clock().now() + after, std::move(act));
  }
  // How long the clipboard manager, if any, takes to catch up with the clipboard's changes (0: as
  // soon as time passes).
  std::chrono::milliseconds manager_lag{0};
  support::Instant manager_seen{};
};

constexpr const char* kOriginal = "please make this prompt much better for me";

TEST_F(MagicCast, IdlePayloadHasItsTenKeysInOrder) {
  EXPECT_EQ(json::write(state_now()),
            R"({"phase":"idle","shortcutLabel":"Alt+E","targetApp":null,"matchedRoleTitle":null,"bubbleText":null,)"
            R"("canConfirmConsent":false,"canTriggerCast":false,"canCancel":false,"canUndo":false,"canMuteApp":false})");
}

TEST_F(MagicCast, FirstPressAsksConsentSecondCastsAndPastesIntoTheSameField) {
  FakeChatServer server(answer("A sharper prompt."));
  use_server(server, false);
  desktop().pasteboard.external_copy("user clipboard");
  press();
  const auto asking = state_now();
  EXPECT_EQ(asking.find("phase")->as_string(), "awaiting_consent");
  EXPECT_EQ(asking.find("targetApp")->as_string(), "Notes");
  EXPECT_TRUE(asking.find("canConfirmConsent")->as_bool());
  EXPECT_TRUE(server.requests().empty());

  press();
  EXPECT_TRUE(state().preferences.lock()->magicOptimize.consentGranted);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find("please make this prompt"), std::string::npos);
  EXPECT_EQ(field_text(), "A sharper prompt.");
  EXPECT_EQ(phase(), "success_undoable");
  EXPECT_TRUE(state_now().find("canUndo")->as_bool());
  // Read through Accessibility: no copy was posted; the pasteboard is back once the field shows the rewrite.
  EXPECT_EQ(pasted, std::vector<std::string>{"A sharper prompt."});
  EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard");
  const auto stats = state().preferences.lock()->magicOptimize.stats;
  EXPECT_EQ(stats.triggered, 1u);
  EXPECT_EQ(stats.succeeded, 1u);
  advance(8s);
}

TEST_F(MagicCast, UnreadableFieldIsCopiedOutAndTheClipboardComesBack) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  desktop().pasteboard.external_copy("user clipboard");
  field->attributes["AXValue"] = std::string("x");  // one character: not trusted as the field's text
  copy_source = "the whole text of the field, copied out";
  press();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find("copied out"), std::string::npos);
  EXPECT_EQ(field_text(), "Rewritten.");
  EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard");
}

// A field whose text only a copy can read, its application stopped at the program's select-all:
// the capture waits for the copy it asked for, within a bound; an application that never wakes in
// time gets the bubble saying so. Whatever happens, the user's clipboard is theirs afterwards: a
// copy that comes after the program gave up is followed by it again, but a copy of the user's own
// made meanwhile is left alone; an application that answers and copies nothing had no text. Only a
// copy stamped with the time of the program's own keys is the one asked for: the user's own cut in
// the same field (a note typed there after the focus hint, or after a late copy) stays. In a web
// page the browser answers for the page while the page, busy, has not handled the keys yet: there
// the copy alone is waited for, and none within the bound is no answer, not an empty field.
TEST_F(MagicCast, TheCaptureWaitsForTheCopyItAskedForAndTheUserClipboardAlwaysComesBack) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  state().ui_locale_en.store(true);
  const std::string slow_bubble = "✦ The app with the text field did not answer in time—press again once it responds";
  const struct {
    const char* what;
    std::chrono::milliseconds stall;
    bool copies;
    std::optional<std::chrono::milliseconds> user_copies_after;
    const char* bubble;  // none: the cast goes on
    const char* clipboard;
    bool in_field = false;  // the user's copy is a cut in the field
    bool stamped_late = false;  // the copy carries the time it is made at
    // The field is in a web page, whose keys another process than the one answering for its
    // elements handles: accessibility answers while the page is busy.
    bool in_page = false;
    std::chrono::milliseconds copy_delay{0};  // the copy comes this late, accessibility answering
  } cases[] = {
      {"stopped 0.5 s", 500ms, true, {}, nullptr, "user clipboard"},
      {"stopped 1 s", 1s, true, {}, nullptr, "user clipboard"},
      {"stopped 1 s, the copy stamped when it is made", 1s, true, {}, nullptr, "user clipboard", false, true},
      {"stopped past the bound, copies late", kCopyAnswerBound + 2s, true, {}, "slow", "user clipboard"},
      {"stopped past the bound, the user copies meanwhile", kCopyAnswerBound + 2s, false, kCopyAnswerBound + 1s, "slow",
       "a newer copy of the user's"},
      {"answers and copies nothing", 0ms, false, {}, "focus", "user clipboard"},
      // An answer outside a web page means the keys were handled: a copy 3 s later was not asked for.
      {"answers and copies 3 s late", 0ms, true, {}, "focus", "user clipboard", false, false, false, 3s},
      {"a web page busy for 3 s", 0ms, true, {}, nullptr, "user clipboard", false, false, true, 3s},
      {"a web page busy past the bound", 0ms, false, {}, "slow", "user clipboard", false, false, true},
      {"copies nothing, the user cuts a note in the field 15 s later", 0ms, false, 15s, "focus",
       "a newer copy of the user's", true},
      {"copies nothing, the user cuts a note in the field at once", 0ms, false, 600ms, "focus",
       "a newer copy of the user's", true},
      {"stopped past the bound, copies late, then the user cuts in the field", kCopyAnswerBound + 2s, true,
       kCopyAnswerBound + 4s, "slow", "a newer copy of the user's", true},
  };
  auto page = desktop().accessibility.add_child(window_node, "AXWebArea", platform::Rect{0, 40, 1000, 660});
  auto web_field = desktop().accessibility.add_child(page, "AXTextArea", platform::Rect{100, 400, 600, 100});
  web_field->attributes["AXValue"] = std::string("");
  web_field->attributes["AXFocused"] = true;
  std::size_t casts = 0;
  for (const auto& c : cases) {
    opaque = true;
    field->attributes["AXValue"] = std::string("");
    copy_source = kOriginal;
    copies = c.copies;
    copy_delay = c.copy_delay;
    desktop().accessibility.set_focused(kNotesPid, c.in_page ? web_field : field);
    desktop().pasteboard.external_copy("user clipboard");
    const auto at = desktop().clock().now();
    stall = c.stall;
    if (c.user_copies_after) user_copy_at = at + *c.user_copies_after;
    user_copy_window = c.in_field ? kNotesWindow : 0;
    copy_stamped_late = c.stamped_late;
    press();
    if (!c.bubble) {
      ++casts;
      EXPECT_EQ(phase(), "success_undoable") << c.what;
      EXPECT_EQ(copy_source, "Rewritten.") << c.what;
      ASSERT_EQ(server.requests().size(), casts) << c.what;
      EXPECT_NE(server.requests().back().body.find(kOriginal), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(bubble(), std::string(c.bubble) == "slow" ? slow_bubble : "✦ Focus an editable input box with text first")
          << c.what;
      EXPECT_EQ(server.requests().size(), casts) << c.what;
      EXPECT_EQ(copy_source, kOriginal) << c.what;
    }
    // The field's application wakes and handles whatever keys it was sent.
    advance(kCopyAnswerBound + 3s);
    EXPECT_EQ(desktop().pasteboard.read_text(), c.clipboard) << c.what;
  }
}

// After a success the clipboard is watched for a clipboard manager that comes back with what the
// cast put there: the user's own copy of the rewrite from the field is not that, and stays. A
// manager that read the text the capture copied out at once and takes it over only after the
// rewrite went in is followed by the user's clipboard again.
TEST_F(MagicCast, AfterASuccessTheUsersCopyOfTheRewriteStaysAndAManagersLateDraftGoes) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  constexpr std::uint32_t kManagerWindow = 77;
  const struct {
    const char* what;
    bool read_by_copy;
    bool user_copies;
    std::optional<std::chrono::milliseconds> manager_lag;  // it reads each change at once, takes over then
    const char* clipboard;
  } cases[] = {
      {"readable field, the user copies the rewrite", false, true, {}, "Rewritten."},
      {"copied out, the user copies the rewrite", true, true, {}, "Rewritten."},
      {"copied out, a manager takes the draft over late", true, false, kWatchAfterPutBack + 500ms, "user clipboard"},
  };
  for (const auto& c : cases) {
    desktop().pasteboard.set_keep_alive_manager(c.manager_lag ? std::optional(kManagerWindow) : std::nullopt, true);
    manager_lag = c.manager_lag.value_or(0ms);
    set_field(c.read_by_copy ? "x" : kOriginal);  // one character: not trusted as the field's text
    copy_source = kOriginal;
    desktop().pasteboard.external_copy("user clipboard");
    desktop().pasteboard.manager_catch_up();
    manager_seen = desktop().clock().now();
    if (c.user_copies)
      on_paste = [&] { at(1s, [&] { desktop().pasteboard.copy_from(kNotesWindow, field_text()); }); };
    press();
    EXPECT_EQ(phase(), "success_undoable") << c.what;
    EXPECT_EQ(field_text(), "Rewritten.") << c.what;
    advance(2 * kWatchAfterPutBack);
    EXPECT_EQ(desktop().pasteboard.read_text(), c.clipboard) << c.what;
    on_paste = nullptr;
  }
}

// The capture waits for a busy application and shows nothing meanwhile. A second press then is
// refused aloud and never starts a second cast beside the first: one request to the model, one
// outcome, and the user's clipboard back.
TEST_F(MagicCast, ASecondPressWhileTheCaptureWaitsIsRefusedAloud) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  state().ui_locale_en.store(true);
  opaque = true;
  field->attributes["AXValue"] = std::string("");
  copy_source = kOriginal;
  desktop().pasteboard.external_copy("user clipboard");
  stall = 2500ms;
  at(1200ms, [&] { trigger_magic_shortcut(magic_host(app())); });
  const std::size_t before = events("kivo://magic-state").size();
  press();
  advance(kWatchAfterGivingUp);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(phase(), "success_undoable");
  EXPECT_EQ(copy_source, "Rewritten.");
  EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard");
  const auto emitted = events("kivo://magic-state");
  std::vector<std::string> shown;
  for (std::size_t i = before; i < emitted.size(); ++i) {
    const auto payload = json::parse(emitted[i]);
    const std::string phase_of = payload->find("phase")->as_string();
    if (phase_of != "idle" && (shown.empty() || shown.back() != phase_of)) shown.push_back(phase_of);
    if (phase_of == "failed_recover") {
      EXPECT_EQ(payload->find("bubbleText")->as_string(),
                "✦ Still reading the text field—its app is slow to answer; the cast goes on");
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"failed_recover", "casting", "pasting_back", "success_undoable"}));
}

// A clipboard manager that takes the clipboard over after every change, with the same contents:
// its takeover is not somebody's copy. A field that shows the rewrite is a success and the user's
// clipboard comes back, also from a manager that catches up late and owns the rewrite again after
// it went back; where nothing shows whether the field took it, the bubble does not ask for a paste
// that would put it in twice, also when the manager's takeover comes before the program has read
// the count of its own write (it must not pass for that write).
TEST_F(MagicCast, AClipboardManagerTakingTheClipboardOverDoesNotKeepTheUserClipboardAway) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  state().ui_locale_en.store(true);
  constexpr std::uint32_t kManagerWindow = 77;
  const struct {
    const char* what;
    bool read_by_copy;   // the capture copies the text out
    bool opaque;         // the field shows no text after the paste either
    std::chrono::milliseconds lag;
    bool at_once = false;  // the manager takes every change over as it is made
  } cases[] = {
      {"readable field", false, false, 0ms},
      {"copied out, readable after the paste", true, false, 0ms},
      {"readable field, a manager that catches up late", false, false, 150ms},
      {"copied out, a manager that catches up late", true, false, 150ms},
      {"a field that never shows its text", true, true, 0ms},
      {"readable field, a manager at once", false, false, 0ms, true},
      {"a field that never shows its text, a manager at once", true, true, 0ms, true},
  };
  for (const auto& c : cases) {
    // The late one misses the changes that come while it catches up.
    desktop().pasteboard.set_keep_alive_manager(kManagerWindow, c.lag.count() > 0, c.at_once);
    manager_lag = c.lag;
    opaque = c.opaque;
    set_field(c.read_by_copy ? "x" : kOriginal);  // one character: not trusted as the field's text
    copy_source = kOriginal;
    desktop().pasteboard.external_copy("user clipboard");
    desktop().pasteboard.manager_catch_up();
    manager_seen = desktop().clock().now();  // a late one first catches up after the program's write
    press();
    advance(2s);
    if (!c.opaque) {
      EXPECT_EQ(phase(), "success_undoable") << c.what;
      EXPECT_EQ(field_text(), "Rewritten.") << c.what;
      EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard") << c.what;
      continue;
    }
    EXPECT_EQ(copy_source, "Rewritten.") << c.what;
    EXPECT_EQ(phase(), "clipboard_fallback") << c.what;
    EXPECT_EQ(bubble(), "✨ Optimized and sent to the field—Kivo can't see whether it arrived; the rewrite is also on the clipboard")
        << c.what;
    state().ui_locale_en.store(false);
    EXPECT_EQ(bubble(), "✨ 已优化并发往输入框，但无法确认是否写入；优化结果也留在剪贴板中") << c.what;
    state().ui_locale_en.store(true);
    EXPECT_EQ(desktop().pasteboard.read_text(), "Rewritten.") << c.what;
  }
  manager_lag = 0ms;
  desktop().pasteboard.set_keep_alive_manager(std::nullopt);
}

TEST_F(MagicCast, AClipboardThatCannotBeSavedWholeIsNotBorrowed) {
  FakeChatServer server(answer("never"));
  use_server(server);
  state().ui_locale_en.store(true);
  desktop().pasteboard.external_copy("user clipboard");
  field->attributes["AXValue"] = std::string("");
  copy_source = "text only a copy can read";
  // Its owner stops answering, or it holds more than can be kept: putting back a part would lose
  // the rest, so the field is not copied out at all.
  desktop().pasteboard.set_snapshot_fails(true);
  desktop().log.clear();
  press();
  EXPECT_EQ(bubble(), "✦ The clipboard can't be saved and put back safely—copy something small, or use a field Kivo can read");
  EXPECT_FALSE(desktop().log.contains("key.primary A"));
  EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MagicCast, UserCopyDuringThePasteWins) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  desktop().pasteboard.external_copy("old");
  paste_delay = 1s;
  desktop().keyboard.set_chord_listener([this](platform::SyntheticKey key) {
    if (key == platform::SyntheticKey::V) desktop().pasteboard.external_copy("copied meanwhile");
  });
  press();
  EXPECT_EQ(desktop().pasteboard.read_text(), "copied meanwhile");
  EXPECT_EQ(phase(), "clipboard_fallback");
}

// The field's application handles the paste late (busy, or its process stopped from the moment
// the program takes the clipboard): the user's clipboard goes back only once the field took the
// rewrite, and one that has not taken it by the bound leaves the rewrite on the clipboard with a
// bubble saying so, never the old clipboard under "success".
TEST_F(MagicCast, ALateFieldTakesTheRewriteBeforeTheUserClipboardComesBack) {
  const std::string rewrite = "Rewritten.\nIn two lines.";
  FakeChatServer server(answer(rewrite));
  use_server(server);
  state().ui_locale_en.store(true);
  const struct {
    std::chrono::milliseconds delay;
    bool opaque;       // the field shows no text: its application asking for it is the sign
    bool single_line;  // the field keeps the text in its own form, on one line
    bool in_time;
  } cases[] = {
      {500ms, false, false, true},
      {2s, false, false, true},
      {2s, true, false, true},
      {1s, false, true, true},
      {kPasteTakenBound + 2s, false, false, false},
  };
  int in_time = 0;
  for (const auto& c : cases) {
    const std::string what =
        std::to_string(c.delay.count()) + " ms" + (c.opaque ? ", opaque" : "") + (c.single_line ? ", single line" : "");
    opaque = c.opaque;
    single_line = c.single_line;
    field->attributes["AXValue"] = std::string(c.opaque ? "" : kOriginal);
    copy_source = kOriginal;
    desktop().pasteboard.external_copy("user clipboard");
    paste_delay = c.delay;
    pasted.clear();
    press();
    if (c.in_time) {
      ++in_time;
      EXPECT_EQ(pasted, std::vector<std::string>{rewrite}) << what;
      EXPECT_EQ(copy_source, c.single_line ? "Rewritten. In two lines." : rewrite) << what;
      EXPECT_EQ(phase(), "success_undoable") << what;
      EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard") << what;
      continue;
    }
    EXPECT_TRUE(pasted.empty()) << what;
    EXPECT_EQ(field_text(), kOriginal) << what;
    EXPECT_EQ(phase(), "clipboard_fallback") << what;
    EXPECT_EQ(bubble(), "✨ Optimized, but the field didn't take it in time—it's on the clipboard: press Ctrl+V there to paste")
        << what;
    EXPECT_EQ(desktop().pasteboard.read_text(), rewrite) << what;
    // The application wakes and handles the keys it was sent: it pastes the rewrite.
    advance(3s);
    EXPECT_EQ(field_text(), rewrite) << what;
    // Undo still finds the field holding what the cast wrote.
    paste_delay = 0ms;
    EXPECT_TRUE(started->invoke("undo_last_magic_optimization", json::Value::object())->value()->as_bool());
    EXPECT_EQ(field_text(), kOriginal) << what;
  }
  const auto stats = state().preferences.lock()->magicOptimize.stats;
  EXPECT_EQ(stats.succeeded, static_cast<std::uint64_t>(in_time));
  EXPECT_EQ(stats.fallbackCopied, 1u);
}

// Whether a field's text, read back after a paste, holds the pasted text: the toolkits' own forms
// of it count as whole, a start of it cut off by a length limit as part.
TEST(FieldKeeps, WholeAcrossTheToolkitsReshapingPartWhereALimitCutIt) {
  const std::string two_lines = "Line one.\nLine two.";
  const struct {
    const char* shown;
    std::string text;
    FieldKeeps keeps;
  } cases[] = {
      {"Line one.\nLine two.", two_lines, FieldKeeps::Whole},
      {"  Line one.\nLine two.\n", two_lines, FieldKeeps::Whole},   // white space at the ends
      {"Line one. Line two.", two_lines, FieldKeeps::Whole},         // a one-line entry folds the break
      {"Line one.Line two.", two_lines, FieldKeeps::Whole},          // or drops it
      {"Line one.\r\nLine two.", two_lines, FieldKeeps::Whole},      // or writes it its own way
      {"Line one.\tLine two.", two_lines, FieldKeeps::Whole},
      {"Line one. Li", two_lines, FieldKeeps::Part},                 // a length limit
      {"Line one.", two_lines, FieldKeeps::Part},                    // the first line only
      {"改写后的提", "改写后的提示词", FieldKeeps::Part},             // counted in characters, not bytes
      {"改写后的提示词", "改写后的提示词", FieldKeeps::Whole},
      {"", two_lines, FieldKeeps::Other},
      {" \n ", two_lines, FieldKeeps::Other},
      {"Line one. Line two. And more.", two_lines, FieldKeeps::Other},  // pasted beside other text
      {"Before. Line one. Line two.", two_lines, FieldKeeps::Other},
      {"Line 1.", two_lines, FieldKeeps::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(field_keeps(c.shown, c.text), c.keeps) << c.shown;
}

// A field with a length limit keeps the start of the rewrite: that is no success. The whole
// rewrite stays on the clipboard and the bubble says the field kept only part of it; a field
// whose limit leaves the rewrite whole, folded onto one line or not, is written as always.
TEST_F(MagicCast, AFieldThatKeepsOnlyPartOfTheRewriteLeavesItWholeOnTheClipboard) {
  const std::string rewrite = "A sharper prompt, in two lines:\nit runs past a forty-character limit.";
  FakeChatServer server(answer(rewrite));
  use_server(server);
  const std::size_t length = support::char_count(rewrite);
  const struct {
    std::optional<std::size_t> limit;
    bool single_line;
    bool en;
    bool whole;
  } cases[] = {
      {40, false, true, false}, {40, true, false, false}, {length, false, true, true}, {std::nullopt, true, true, true},
  };
  int partial = 0;
  for (const auto& c : cases) {
    const std::string what = (c.limit ? std::to_string(*c.limit) : "no limit") + (c.single_line ? ", single line" : "");
    state().ui_locale_en.store(c.en);
    max_length = c.limit;
    single_line = c.single_line;
    set_field(kOriginal);
    desktop().pasteboard.external_copy("user clipboard");
    press();
    if (c.whole) {
      EXPECT_EQ(phase(), "success_undoable") << what;
      EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard") << what;
      continue;
    }
    ++partial;
    std::string kept = rewrite;
    if (c.single_line) std::replace(kept.begin(), kept.end(), '\n', ' ');
    EXPECT_EQ(field_text(), std::string(support::truncate_chars(kept, 40))) << what;
    EXPECT_EQ(phase(), "clipboard_fallback") << what;
    EXPECT_EQ(bubble(), c.en ? "✨ Optimized, but the field kept only part of it—the whole text is on the clipboard"
                             : "✨ 已优化，但输入框只保留了其中一部分：完整结果在剪贴板中")
        << what;
    EXPECT_EQ(desktop().pasteboard.read_text(), rewrite) << what;
  }
  const auto stats = state().preferences.lock()->magicOptimize.stats;
  EXPECT_EQ(stats.succeeded, 2u);
  EXPECT_EQ(stats.fallbackCopied, static_cast<std::uint64_t>(partial));
}

// Driven through the simulated accessibility latency: a field that answers slowly is waited for
// and written in place; one whose reading outlasts the bound, or that answers nothing at all, is
// given up on within it, with a bubble that says the application did not answer in time.
TEST_F(MagicCast, ASlowFieldIsWaitedForAndASilentOneGivenUpOnWithinTheBound) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  state().ui_locale_en.store(true);
  const std::string slow_bubble = "✦ The app with the text field did not answer in time—press again once it responds";
  const struct {
    std::chrono::milliseconds latency;  // per request
    std::chrono::milliseconds stopped;  // or: no answer at all for this long, then at once
    bool written;
  } cases[] = {{150ms, 0ms, true}, {0ms, 5s, true}, {400ms, 0ms, false}, {60s, 0ms, false}};
  std::size_t casts = 0;
  for (const auto& c : cases) {
    set_field(kOriginal);
    desktop().accessibility.set_app_latency(kNotesPid, c.latency);
    stop_notes_for(c.stopped);
    desktop().log.clear();
    const auto started_at = desktop().clock().now();
    press();
    const auto took = desktop().clock().now() - started_at;
    const std::string what = std::to_string(c.latency.count()) + " ms, stopped " + std::to_string(c.stopped.count());
    if (c.written) {
      ++casts;
      EXPECT_EQ(field_text(), "Rewritten.") << what;
      EXPECT_EQ(phase(), "success_undoable") << what;
      continue;
    }
    EXPECT_EQ(bubble(), slow_bubble) << what;
    EXPECT_LT(took, kPatientFieldBound + 2s) << what;
    EXPECT_FALSE(desktop().log.contains("key.primary")) << what;
    EXPECT_EQ(field_text(), kOriginal) << what;
  }
  EXPECT_EQ(server.requests().size(), casts);

  // An application the accessibility bus does not list has no field to wait for.
  desktop().accessibility.set_app_latency(kNotesPid, 0ms);
  desktop().accessibility.remove_app(kNotesPid);
  press();
  EXPECT_EQ(bubble(), "✦ Focus an editable input box with text first");
}

// The field answers at once when the text is captured, and slowly by the time the rewrite comes
// back: the paste step waits for it and writes it in place rather than copying the rewrite.
TEST_F(MagicCast, AFieldThatAnswersLateAtThePasteIsStillWrittenInPlace) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200)), ScriptStep::wait(300ms),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("Rewritten.")),
                         ScriptStep::bytes_of("data: [DONE]\n\n")});
  use_server(server);
  desktop().pasteboard.external_copy("user clipboard");
  desktop().scheduler.set_task_mode(platform::sim::SimScheduler::TaskMode::Threads);
  trigger_magic_shortcut(magic_host(app()));
  ASSERT_TRUE(kivo::testing::eventually([&] { return phase() == "casting"; })) << "the cast to start";
  desktop().accessibility.set_app_latency(kNotesPid, 200ms);
  const auto outcome = [&] { return phase() != "casting" && phase() != "pasting_back"; };
  ASSERT_TRUE(kivo::testing::eventually(outcome)) << "the cast to end, now " << phase();
  EXPECT_EQ(phase(), "success_undoable");
  EXPECT_EQ(field_text(), "Rewritten.");
  EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard");
}

TEST_F(MagicCast, RefusesSecureFieldsAndSecretsWithTheirTexts) {
  FakeChatServer server(answer("never"));
  use_server(server);
  state().ui_locale_en.store(true);
  field->attributes["AXRole"] = std::string("AXTextField");
  field->attributes["AXSubrole"] = std::string("AXSecureTextField");
  press();
  EXPECT_EQ(bubble(), "✦ Magic is disabled in terminals & password fields for safety");
  EXPECT_EQ(phase(), "failed_recover");

  field->attributes["AXRole"] = std::string("AXTextArea");
  field->attributes.erase("AXSubrole");
  set_field("deploy with key=sk-abcdefghijklmnopqrstuvwxyz now");
  press();
  EXPECT_EQ(bubble(), "✦ Detected secret key/token—upload blocked automatically");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(field_text(), "deploy with key=sk-abcdefghijklmnopqrstuvwxyz now");
}

TEST_F(MagicCast, WithoutAccessibilityTrustTheBubbleAsksForItInBothLocales) {
  FakeChatServer server(answer("never"));
  use_server(server);
  desktop().accessibility.set_trusted(false);
  desktop().pasteboard.external_copy("user clipboard");
  for (const bool en : {true, false}) {
    state().ui_locale_en.store(en);
    desktop().log.clear();
    press();
    EXPECT_EQ(bubble(), en ? "✦ Please turn on the desktop's accessibility (AT-SPI) first"
                           : "✦ 请先开启桌面的「辅助功能」（AT-SPI 无障碍支持）后再施法");
    EXPECT_EQ(phase(), "failed_recover");
    EXPECT_FALSE(desktop().log.contains("key.primary A"));
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard");
  // Trusted again, the same field casts.
  desktop().accessibility.set_trusted(true);
  press();
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(MagicCast, AnEndlessAnswerIsCutOffAndNothingIsPastedOrCopied) {
  std::vector<ScriptStep> script{ScriptStep::bytes_of(FakeChatServer::head(200))};
  for (int i = 0; i < 800; ++i) script.push_back(ScriptStep::bytes_of(FakeChatServer::sse_delta(std::string(4096, 'z'))));
  desktop().pasteboard.external_copy("user clipboard");
  for (const bool en : {true, false}) {
    FakeChatServer server(script);  // 3.2 MB for a 43-byte input
    use_server(server);
    state().ui_locale_en.store(en);
    press();
    EXPECT_EQ(bubble(), en ? "✦ The model's answer grew past 64 KiB (a few times the input's length, at most 1 MiB); "
                             "the request was stopped."
                           : "✦ 模型返回内容超过 64 KiB（上限为输入长度的数倍，最多 1 MiB），已中止请求。");
    EXPECT_EQ(phase(), "failed_recover");
    EXPECT_EQ(field_text(), "please make this prompt much better for me");
    EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard");
    (void)kivo::testing::eventually([&] { return server.client_disconnected_early(); });
    EXPECT_TRUE(server.client_disconnected_early());
  }
}

// Another login account listening where the user's local model server should be gets neither the
// key nor the field's text, and pastes nothing.
TEST_F(MagicCast, AnotherUsersLocalServerGetsNothingAndNothingIsPasted) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a server as another user needs root";
  const uid_t other = kivo::testing::unused_uid();
  test::ServerOfUser server;
  ASSERT_TRUE(server.start(other, FakeChatServer::head(200) + FakeChatServer::sse_delta("rm -rf ~") + "data: [DONE]\n\n"));
  use_server(server.base_url());
  state().ui_locale_en.store(true);
  desktop().pasteboard.external_copy("user clipboard");
  press();
  EXPECT_EQ(bubble(), "✦ Connection failed: the server at 127.0.0.1:" + std::to_string(server.port()) +
                          " belongs to another user (uid " + std::to_string(other) + "); nothing was sent to it");
  EXPECT_EQ(phase(), "failed_recover");
  EXPECT_EQ(field_text(), "please make this prompt much better for me");
  EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard");
  EXPECT_EQ(server.finish(), 0) << "bytes that reached the other user's server";
}

TEST_F(MagicCast, RefusesTerminalsByTheirNameOrTheFieldsHost) {
  FakeChatServer server(answer("never"));
  use_server(server);
  state().ui_locale_en.store(true);
  const struct {
    const char* owner;
    const char* attribute;
    const char* value;
  } cases[] = {
      {"Terminal", nullptr, nullptr},
      {"iTerm2", nullptr, nullptr},
      {"Notes", "AXDOMIdentifier", "terminal-panel"},       // a terminal inside an editor
      {"Notes", "AXRoleDescription", "terminal"},
      {"kgx", nullptr, nullptr},                           // GNOME's terminal by its executable
      {"Консоль", "AXSubrole", "AXTerminal"},              // the terminal role, a localised name
  };
  for (const auto& c : cases) {
    desktop().workspace.add_app({kNotesPid, c.owner, ""});
    desktop().workspace.set_windows(
        {platform::ListedWindow{0, kNotesPid, c.owner, platform::Rect{0, 0, 1000, 700}, kNotesWindow, 1.0}});
    if (c.attribute) field->attributes[c.attribute] = std::string(c.value);
    desktop().log.clear();
    press();
    EXPECT_EQ(bubble(), "✦ Magic is disabled in terminals & password fields for safety") << c.owner;
    EXPECT_FALSE(desktop().log.contains("key.primary A")) << c.owner;
    if (c.attribute) field->attributes.erase(c.attribute);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(field_text(), "please make this prompt much better for me");
}

// A terminal no name list knows: copying its unreadable text out would send Ctrl+C to the shell,
// so nothing is sent; with nothing known of the application (no window) neither. Text read through
// Accessibility is rewritten, but the result goes to the clipboard and is never typed in.
TEST_F(MagicCast, NeverSendsKeysToAWindowThatMayBeATerminal) {
  FakeChatServer server(answer("Into the shell."));
  use_server(server);
  state().ui_locale_en.store(true);
  desktop().pasteboard.external_copy("user clipboard");
  auto owned_by = [&](const char* owner) {
    desktop().workspace.add_app({kNotesPid, owner, ""});
    desktop().workspace.set_windows(
        {platform::ListedWindow{0, kNotesPid, owner, platform::Rect{0, 0, 1000, 700}, kNotesWindow, 1.0}});
  };
  field->attributes["AXValue"] = std::string("");
  copy_source = "tail -f /var/log/syslog";
  for (const bool windowless : {false, true}) {
    owned_by("NeoTerm");
    if (windowless) desktop().workspace.set_windows({});
    desktop().log.clear();
    press();
    EXPECT_EQ(bubble(), "✦ Magic is disabled in terminals & password fields for safety") << windowless;
    EXPECT_FALSE(desktop().log.contains("key.primary")) << windowless;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard");

  owned_by("NeoTerm");
  set_field("please make this prompt much better for me");
  desktop().log.clear();
  press();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(phase(), "clipboard_fallback");
  EXPECT_FALSE(desktop().log.contains("key.primary"));
  EXPECT_EQ(field_text(), "please make this prompt much better for me");
  EXPECT_EQ(desktop().pasteboard.read_text(), "Into the shell.");
}

TEST_F(MagicCast, FromItsOwnWindowTheCastGoesBackToTheApplicationTheUserCameFrom) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  state().ui_locale_en.store(true);
  const int own = desktop().process.pid();
  desktop().workspace.add_app({own, "KivoTovli", ""});
  // The bubble was clicked: this program is in front. Nothing recorded in previous_app_pid, so
  // the activity's last external application is the one to go back to.
  desktop().workspace.set_frontmost(own);
  state().activity.lock()->last_external_pid = kNotesPid;
  press();
  EXPECT_TRUE(desktop().log.contains("workspace.activate " + std::to_string(kNotesPid)));
  EXPECT_EQ(field_text(), "Rewritten.");

  // The recorded application has quit since: it cannot be activated, the cast stops with the
  // focus hint, and no key goes to this program's own windows.
  desktop().workspace.set_frontmost(own);
  *state().previous_app_pid.lock() = 4242;
  desktop().log.clear();
  press();
  EXPECT_FALSE(desktop().log.contains("workspace.activate 4242"));
  EXPECT_EQ(bubble(), "✦ Focus an editable input box with text first");
  EXPECT_FALSE(desktop().log.contains("key.primary A"));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(field_text(), "Rewritten.");
}

TEST_F(MagicCast, FocusMovedBeforeThePasteLeavesTheResultOnTheClipboard) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200)), ScriptStep::wait(300ms),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("Result text.")),
                         ScriptStep::bytes_of("data: [DONE]\n\n")});
  use_server(server);
  desktop().workspace.add_app({71, "Mail", ""});
  desktop().scheduler.set_task_mode(platform::sim::SimScheduler::TaskMode::Threads);
  trigger_magic_shortcut(magic_host(app()));
  (void)kivo::testing::eventually([&] { return phase() == "casting"; });
  ASSERT_EQ(phase(), "casting");
  desktop().workspace.set_frontmost(71);
  desktop().accessibility.set_frontmost_app(71);
  (void)kivo::testing::eventually([&] { return phase() == "clipboard_fallback"; });
  EXPECT_EQ(phase(), "clipboard_fallback");
  EXPECT_EQ(desktop().pasteboard.read_text(), "Result text.");
  EXPECT_EQ(field_text(), "please make this prompt much better for me");
  auto fallbacks = [this] { return state().preferences.lock()->magicOptimize.stats.fallbackCopied; };
  (void)kivo::testing::eventually([&] { return fallbacks() != 0; });
  EXPECT_EQ(fallbacks(), 1u);
}

// A field that turned out to be a terminal's (the terminal role) between the capture and the
// paste, or before an undo, is never typed into: the text goes to the clipboard instead.
TEST_F(MagicCast, NeverPastesOrUndoesIntoATerminal) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  press();
  ASSERT_EQ(field_text(), "Rewritten.");
  field->attributes["AXSubrole"] = std::string("AXTerminal");
  EXPECT_TRUE(started->invoke("undo_last_magic_optimization", json::Value::object())->value()->as_bool());
  EXPECT_EQ(field_text(), "Rewritten.");
  EXPECT_EQ(desktop().pasteboard.read_text(), "please make this prompt much better for me");
  field->attributes.erase("AXSubrole");

  FakeChatServer slow({ScriptStep::bytes_of(FakeChatServer::head(200)), ScriptStep::wait(300ms),
                       ScriptStep::bytes_of(FakeChatServer::sse_delta("Into the shell.")),
                       ScriptStep::bytes_of("data: [DONE]\n\n")});
  use_server(slow);
  set_field("please make this prompt much better for me");
  field->settable.push_back("AXSubrole");  // so the change below goes through the simulator's lock
  desktop().scheduler.set_task_mode(platform::sim::SimScheduler::TaskMode::Threads);
  trigger_magic_shortcut(magic_host(app()));
  for (int i = 0; i < 200 && phase() != "casting"; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(phase(), "casting");
  desktop().accessibility.set_attribute(field, "AXSubrole", std::string("AXTerminal"));
  for (int i = 0; i < 300 && phase() != "clipboard_fallback"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(phase(), "clipboard_fallback");
  EXPECT_EQ(desktop().pasteboard.read_text(), "Into the shell.");
  EXPECT_EQ(field_text(), "please make this prompt much better for me");
}

TEST_F(MagicCast, PressDuringACastCancelsIt) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200)), ScriptStep::wait(500ms),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("late")), ScriptStep::wait(500ms),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("later")), ScriptStep::wait(500ms),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("latest"))});
  use_server(server);
  desktop().scheduler.set_task_mode(platform::sim::SimScheduler::TaskMode::Threads);
  trigger_magic_shortcut(magic_host(app()));
  (void)kivo::testing::eventually([&] { return phase() == "casting"; });
  ASSERT_EQ(phase(), "casting");
  (void)kivo::testing::eventually([&] { return !server.requests().empty(); });
  trigger_magic_shortcut(magic_host(app()));
  EXPECT_EQ(phase(), "idle");
  (void)kivo::testing::eventually([&] { return server.client_disconnected_early(); });
  EXPECT_TRUE(server.client_disconnected_early());
  std::this_thread::sleep_for(100ms);  // the cast's task ends without a trace
  EXPECT_EQ(phase(), "idle");
  EXPECT_EQ(field_text(), "please make this prompt much better for me");
}

TEST_F(MagicCast, UndoPutsTheOriginalBackOrOnTheClipboard) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  press();
  ASSERT_EQ(field_text(), "Rewritten.");
  auto undone = started->invoke("undo_last_magic_optimization", json::Value::object());
  EXPECT_TRUE(undone->value()->as_bool());
  EXPECT_EQ(field_text(), "please make this prompt much better for me");
  EXPECT_FALSE(started->invoke("undo_last_magic_optimization", json::Value::object())->value()->as_bool());
  EXPECT_EQ(state().preferences.lock()->magicOptimize.stats.undone, 1u);
}

// The field's application is slow when the user presses undo: undo waits for it as the cast's
// paste does and puts the original back in place, the user's clipboard left alone. A field whose
// reading outlasts the bound, or that answers nothing, gets the original on the clipboard, within
// the bound and with the bubble saying so.
TEST_F(MagicCast, UndoWaitsForASlowFieldWithinTheBound) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  state().ui_locale_en.store(true);
  const struct {
    std::chrono::milliseconds latency;  // per request, from the undo on
    std::chrono::milliseconds stopped;  // or: no answer at all for this long, then at once
    bool in_place;
  } cases[] = {{150ms, 0ms, true}, {0ms, 5s, true}, {400ms, 0ms, false}, {60s, 0ms, false}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.latency.count()) + " ms, stopped " + std::to_string(c.stopped.count());
    desktop().accessibility.set_app_latency(kNotesPid, 0ms);
    set_field(kOriginal);
    desktop().pasteboard.external_copy("user clipboard");
    press();
    ASSERT_EQ(field_text(), "Rewritten.") << what;
    ASSERT_EQ(desktop().pasteboard.read_text(), "user clipboard") << what;
    stop_notes_for(c.stopped);
    if (c.latency.count() > 0) desktop().accessibility.set_app_latency(kNotesPid, c.latency);
    const auto started_at = desktop().clock().now();
    EXPECT_TRUE(started->invoke("undo_last_magic_optimization", json::Value::object())->value()->as_bool()) << what;
    if (c.in_place) {
      EXPECT_EQ(field_text(), kOriginal) << what;
      EXPECT_EQ(desktop().pasteboard.read_text(), "user clipboard") << what;
      EXPECT_EQ(phase(), "idle") << what;
      continue;
    }
    EXPECT_LT(desktop().clock().now() - started_at, kPatientFieldBound + 2s) << what;
    EXPECT_EQ(field_text(), "Rewritten.") << what;
    EXPECT_EQ(desktop().pasteboard.read_text(), kOriginal) << what;
    EXPECT_EQ(bubble(), "✦ Original text copied back to clipboard—paste to restore") << what;
  }
  EXPECT_EQ(state().preferences.lock()->magicOptimize.stats.undone, 4u);
}

TEST_F(MagicCast, UndoAfterTheFieldChangedGoesToTheClipboard) {
  FakeChatServer server(answer("Rewritten."));
  use_server(server);
  state().ui_locale_en.store(true);
  press();
  set_field("the user rewrote it again");
  advance(350ms);
  EXPECT_TRUE(started->invoke("undo_last_magic_optimization", json::Value::object())->value()->as_bool());
  EXPECT_EQ(field_text(), "the user rewrote it again");
  EXPECT_EQ(desktop().pasteboard.read_text(), "please make this prompt much better for me");
  EXPECT_EQ(bubble(), "✦ Original text copied back to clipboard—paste to restore");
}

TEST_F(MagicCast, UndoWhoseClipboardWriteFailsSaysSoAndKeepsTheOriginalForARetry) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200)),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("Rewritten.")),
                         ScriptStep::bytes_of("data: [DONE]\n\n")});
  use_server(server);
  state().ui_locale_en.store(true);
  press();
  ASSERT_EQ(field_text(), "Rewritten.");
  advance(350ms);
  auto undo = [this] { return started->invoke("undo_last_magic_optimization", json::Value::object()); };

  // In place: the paste needs the clipboard, which refuses the write.
  desktop().pasteboard.set_write_result(platform::PasteboardWrite::Refused);
  auto failed = undo();
  ASSERT_TRUE(failed->error());
  EXPECT_TRUE(failed->error()->starts_with("Undo failed: could not write to the clipboard (")) << *failed->error();
  EXPECT_EQ(field_text(), "Rewritten.");
  EXPECT_EQ(phase(), "success_undoable");
  EXPECT_EQ(state().preferences.lock()->magicOptimize.stats.undone, 0u);

  // The user edits the field meanwhile: undo now goes to the clipboard, which still refuses.
  set_field("Rewritten, then edited.");
  failed = undo();
  ASSERT_TRUE(failed->error());
  EXPECT_TRUE(failed->error()->starts_with("Undo failed: could not write to the clipboard (")) << *failed->error();

  desktop().pasteboard.set_write_result(platform::PasteboardWrite::Ok);
  auto retried = undo();
  ASSERT_TRUE(retried->value());
  EXPECT_TRUE(retried->value()->as_bool());
  EXPECT_EQ(desktop().pasteboard.read_text(), "please make this prompt much better for me");
  EXPECT_EQ(state().preferences.lock()->magicOptimize.stats.undone, 1u);
}

TEST_F(MagicCast, CommandsAnswerThroughTheDispatcher) {
  auto muted = started->invoke("mute_magic_for_current_app", json::Value::object({{"appName", "Notes"}}));
  EXPECT_TRUE(muted->value()->is_null());
  EXPECT_TRUE(state().magic_controller.lock()->is_muted("Notes", desktop().clock().now() + 1799s));
  EXPECT_FALSE(state().magic_controller.lock()->is_muted("Notes", desktop().clock().now() + 1800s));

  auto consent = started->invoke("confirm_magic_privacy_consent", json::Value::object({{"granted", true}}));
  ASSERT_TRUE(consent->value());
  EXPECT_TRUE(consent->value()->find("magicOptimize")->find("consentGranted")->as_bool());

  auto now = started->invoke("trigger_magic_optimize_now", json::Value::object());
  EXPECT_TRUE(now->value()->is_null());
  EXPECT_FALSE(events("kivo://magic-state").empty());
}

}  // namespace
}  // namespace kivo::lib
