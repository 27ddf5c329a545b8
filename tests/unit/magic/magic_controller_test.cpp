// Offers, ignores, mutes and payloads of the magic optimizer's state holder.
#include <gtest/gtest.h>

#include "magic/controller.hpp"
#include "magic/magic_secret_screen.hpp"
#include "support/json_codec.hpp"

namespace kivo::magic_optimizer {
namespace {

using namespace std::chrono_literals;

struct Offers : ::testing::Test {
  MagicOptimizerController c = MagicOptimizerController::create();
  Instant now{};
  OfferSettings settings;

  FocusedEditableProbe field(std::string text, std::int32_t pid = 7) {
    FocusedEditableProbe p;
    p.app_name = "Notes";
    p.pid = pid;
    p.window_number = 3;
    p.editable = true;
    p.text = std::move(text);
    return p;
  }
  TickOutcome tick(const FocusedEditableProbe& p, std::uint64_t idle_ms = 60'000) {
    return c.on_probe_tick(p, idle_ms, settings, true, false, "Alt+E", true, now);
  }
  // Watch the field, type a text, then wait past the idle threshold.
  TickOutcome type_and_wait(const std::string& text, std::chrono::seconds wait = 11s) {
    tick(field(""));
    tick(field(text));
    now += wait;
    return tick(field(text));
  }
};

TEST_F(Offers, OffersAnIdleTypedTextOfTenCharactersOnce) {
  EXPECT_EQ(type_and_wait("123456789").kind, TickOutcomeKind::Nothing);
  auto offer = type_and_wait("1234567890");
  ASSERT_EQ(offer.kind, TickOutcomeKind::Offered);
  EXPECT_EQ(offer.payload.bubbleText, "✦ Optimize prompt? Press Alt+E");
  EXPECT_TRUE(offer.payload.canTriggerCast && offer.payload.canMuteApp);
  // Left unchanged, it is withdrawn after 18 s and never offered again.
  now += 18s;
  EXPECT_EQ(tick(field("1234567890")).kind, TickOutcomeKind::Payload);
  now += 30s;
  EXPECT_EQ(tick(field("1234567890")).kind, TickOutcomeKind::Nothing);
}

TEST_F(Offers, IdleThresholdIsClampedBetweenFiveAndThirtySeconds) {
  for (auto [stored, wait, offered] : {std::tuple{3, 5s, true}, std::tuple{3, 4s, false}, std::tuple{60, 29s, false},
                                       std::tuple{60, 30s, true}}) {
    c = MagicOptimizerController::create();
    settings.idle_threshold_secs = stored;
    EXPECT_EQ(type_and_wait("a long enough text", wait).kind == TickOutcomeKind::Offered, offered)
        << stored << " " << wait.count();
  }
}

TEST_F(Offers, ThreeIgnoredOffersMuteTheApplicationForHalfAnHour) {
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(type_and_wait("draft number " + std::to_string(i)).kind, TickOutcomeKind::Offered);
    auto out = c.on_fast_keystroke(now, "Alt+E", true);
    EXPECT_EQ(out.kind, i < 3 ? TickOutcomeKind::Payload : TickOutcomeKind::AutoMuted);
    if (i == 3) EXPECT_EQ(out.muted_app, "Notes");
  }
  EXPECT_TRUE(c.is_muted("Notes", now + 1799s));
  EXPECT_EQ(c.ignore_count("Notes"), 0);
  EXPECT_EQ(type_and_wait("draft number 4").kind, TickOutcomeKind::Nothing);
  now += 1800s;
  EXPECT_EQ(type_and_wait("draft number 5").kind, TickOutcomeKind::Offered);
}

TEST_F(Offers, FocusLossWithdrawsWithoutCountingUnlessTheTextChanged) {
  ASSERT_EQ(type_and_wait("some text to offer").kind, TickOutcomeKind::Offered);
  auto elsewhere = field("", 8);
  elsewhere.text.reset();  // another application whose text is not read
  EXPECT_EQ(tick(elsewhere).kind, TickOutcomeKind::Payload);
  EXPECT_EQ(c.ignore_count("Notes"), std::nullopt);
  ASSERT_EQ(type_and_wait("another text to offer").kind, TickOutcomeKind::Offered);
  EXPECT_EQ(tick(field("another text to offer, changed")).kind, TickOutcomeKind::Payload);
  EXPECT_EQ(c.ignore_count("Notes"), 1);
}

TEST_F(Offers, NeverOffersSecretsSecureFieldsOrTerminals) {
  EXPECT_EQ(type_and_wait("token sk-abcdefghijklmnopqrstu").kind, TickOutcomeKind::Nothing);
  auto secure = field("a long enough text");
  secure.secure = true;
  tick(secure);
  now += 11s;
  EXPECT_EQ(tick(secure).kind, TickOutcomeKind::Nothing);
}

TEST(MagicPayload, EachPhaseFillsItsKeys) {
  auto c = MagicOptimizerController::create();
  EXPECT_EQ(json::write(json::encode(c.build_payload("Alt+E", false))),
            R"({"phase":"idle","shortcutLabel":"Alt+E","targetApp":null,"matchedRoleTitle":null,"bubbleText":null,)"
            R"("canConfirmConsent":false,"canTriggerCast":false,"canCancel":false,"canUndo":false,"canMuteApp":false})");
  SourceAnchor anchor{"Notes", 7, 3};
  c.set_phase(phase::Casting{anchor, "架构师", Instant{}, 1});
  auto casting = c.build_payload("Alt+E", false);
  EXPECT_EQ(casting.bubbleText, "✦ 正在以「架构师」施法优化…（按 Alt+E 取消）");
  EXPECT_TRUE(casting.canCancel);
  c.set_phase(phase::SuccessUndoable{anchor, "t", Instant{}});
  EXPECT_FALSE(c.build_payload("Alt+E", true).canUndo);  // nothing recorded to undo
  c.last_cast() = OriginalTextVault{anchor, "before", std::nullopt, Instant{}};
  EXPECT_TRUE(c.build_payload("Alt+E", true).canUndo);
  // The keys named are this desktop's (the program pastes and undoes with Ctrl).
  EXPECT_EQ(c.build_payload("Alt+E", true).bubbleText, "✨ Magic applied! Press Ctrl+Z or tap here to undo");
  EXPECT_EQ(c.build_payload("Alt+E", false).bubbleText, "✨ 施法完成！按 Ctrl+Z 或点此撤回原文");
  c.set_phase(phase::ClipboardFallback{"Notes", Instant{}});
  EXPECT_EQ(c.build_payload("Alt+E", true).bubbleText, "✨ Optimized & copied! Press Ctrl+V in your input box to paste");
  EXPECT_EQ(c.build_payload("Alt+E", false).bubbleText, "✨ 已优化并复制！回输入框按 Ctrl+V 粘贴即可");
  c.set_phase(phase::FailedRecover{"✦ oops", Instant{}});
  auto failed = c.build_payload("Alt+E", true);
  EXPECT_EQ(failed.targetApp, std::nullopt);
  EXPECT_EQ(failed.bubbleText, "✦ oops");
}

TEST(MagicHash, FnvOverPidWindowAndTrimmedText) {
  EXPECT_EQ(hash_window_text(1, std::nullopt, "  hi \n"), hash_window_text(1, 0, "hi"));
  EXPECT_NE(hash_window_text(1, 2, "hi"), hash_window_text(1, 3, "hi"));
  // FNV-1a of eight zero bytes followed by nothing.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (int i = 0; i < 8; ++i) h *= 0x100000001b3ULL;
  EXPECT_EQ(hash_window_text(0, std::nullopt, ""), h);
}

TEST(SecretScreen, FindsKeysAtAnyBoundaryButNotInsideWords) {
  const std::pair<const char*, bool> cases[] = {
      {"key=sk-abcdefghijklmnopqrstu", true},
      {"密钥：sk-abcdefghijklmnopqrstu。", true},
      {"(ghp_abcdefghijklmnopqrstuvwx)", true},
      {"use sk-abcdefghijklmnopqrstu.", true},
      {"AKIAABCDEFGHIJKL", true},
      {"-----BEGIN RSA PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY-----", true},
      {"task-abcdefghijklmnopqrstu", false},
      {"sk-short", false},
      {"please ask-me about the plan", false},
  };
  for (const auto& [text, secret] : cases) EXPECT_EQ(contains_sensitive_secret(text), secret) << text;
}

}  // namespace
}  // namespace kivo::magic_optimizer
