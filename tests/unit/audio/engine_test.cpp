/*
 * Follows audio commands from the caller through a bounded channel to the worker thread and its
 * simulated output. The engine handle owns a sender, and the worker runs until the last sender is
 * gone. The queue and thread tests check that lifetime and the sounds played. The page command
 * tests start no worker: they keep the receiver and read back what a page call has queued.
 */
#include <gtest/gtest.h>

#include <thread>

#include "audio/audio_engine.hpp"
#include "audio/commands.hpp"
#include "test_support.hpp"

using namespace kivo::audio_engine;
using namespace std::chrono_literals;

namespace {

// Using the current time as the deadline makes this a poll that does not wait. An empty queue and
// a closed channel both give nullopt, so callers must have queued the command beforehand.
std::optional<AudioCommand> next(Receiver<AudioCommand>& rx) {
  AudioCommand c;
  if (rx.recv_until(std::chrono::steady_clock::now(), c) != Receiver<AudioCommand>::Outcome::Message) return std::nullopt;
  return c;
}

}  // namespace

TEST(AudioQueue, DropsWhenFullOrClosedAndClosesWithTheLastSender) {
  auto [tx, rx] = make_channel<int>(kAudioQueueCapacity);
  // Fills the queue to its capacity of 128; the next try_send must return false instead of waiting
  // for room.
  for (int i = 0; i < 128; ++i) EXPECT_TRUE(tx.try_send(i));
  EXPECT_FALSE(tx.try_send(128));
  int v = -1;
  // Without a deadline the receive may wait forever; here a message is already queued.
  EXPECT_EQ(rx.recv_until(std::nullopt, v), Receiver<int>::Outcome::Message);
  EXPECT_EQ(v, 0);  // first in, first out

  {
    auto [tx2, rx2] = make_channel<int>(4);
    Sender<int> clone = tx2;
    { auto gone = std::move(tx2); }
    // The clone still holds the channel open after tx2 is gone, so the result is Timeout and not
    // Closed.
    EXPECT_EQ(rx2.recv_until(std::chrono::steady_clock::now() + 1ms, v), Receiver<int>::Outcome::Timeout);
    // Assigning an empty sender drops the last live one, which lets the receive below return
    // Closed without a deadline.
    clone = Sender<int>();
    EXPECT_EQ(rx2.recv_until(std::nullopt, v), Receiver<int>::Outcome::Closed);
  }
  {
    auto [tx3, rx3] = make_channel<int>(4);
    { auto gone = std::move(rx3); }
    // The queue has four free places; the send fails because the receiver is gone.
    EXPECT_FALSE(tx3.try_send(1));
  }
  EXPECT_FALSE(AudioEngineHandle().send(SetCompanionActive{true}));  // a handle without a thread
}

TEST(AudioEngine, ThreadEndsWhenTheLastSenderGoes) {
  auto clips = kivo::audio_test::make_test_clips();
  auto sink = std::make_shared<kivo::platform::sim::SimAudioOutput>();
  auto [tx, rx] = make_channel<AudioCommand>(kAudioQueueCapacity);
  std::thread worker(run_audio_worker, std::move(rx), AudioBackend{sink, clips.clips, clips.storage}, AudioSettings{}, true);
  // The sender has to move into the handle. A copy left in this scope would keep the channel open,
  // and join() would never return.
  AudioEngineHandle handle(std::move(tx));
  EXPECT_TRUE(handle.send(Cue{ClipCue::PetPat}));
  // The cue may still be waiting when the last sender goes. The single play expected below shows
  // that queued commands are handled before the thread ends.
  handle = AudioEngineHandle();
  worker.join();  // returns instead of hanging
  EXPECT_EQ(sink->plays().size(), 1u);
}

TEST(AudioEngine, SpawnedThreadPlaysStrikesAndPreviews) {
  auto clips = kivo::audio_test::make_test_clips();
  auto sink = std::make_shared<kivo::platform::sim::SimAudioOutput>();
  AudioSettings loud;
  loud.typingVolume = 7.0f;  // sanitised to 1
  auto handle = AudioEngineHandle::spawn(AudioBackend{sink, clips.clips, clips.storage}, loud, true);
  // One command with a count of 2 stands for two strikes and so gives two plays.
  handle.send(Cue{KeyStrike{2, false, false, 1}});
  handle.preview_tone_mode(TypingToneMode::Pebble, std::nullopt);
  handle.trigger_magic_cast_chime();
  // The sounds come from another thread over time, so the test polls for up to 3 s. If some are
  // missing it fails with the number reached instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  std::size_t played = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    // Each poll counts the whole call log again, so the sum must restart from 0.
    played = 0;
    for (const auto& c : sink->calls()) played += c.op == kivo::platform::sim::AudioOp::Play;
    if (played >= 2 + 4 + 5) break;
  }
  EXPECT_EQ(played, 2u + 4u + 5u);  // two strikes, four preview notes, four chime notes and the tick
}

TEST(PageCommands, PlayInteractionSfxResolvesTrimmedExactNames) {
  auto [tx, rx] = make_channel<AudioCommand>(kAudioQueueCapacity);
  AudioEngineHandle handle(std::move(tx));
  play_interaction_sfx(handle, " pet_pat\n");
  auto c = next(rx);
  ASSERT_TRUE(c);
  EXPECT_EQ(std::get<ClipCue>(std::get<Cue>(*c).cue), ClipCue::PetPat);

  // Trimming is the only leniency: case and inner spaces must match, and an unknown or empty name
  // queues nothing.
  for (const char* ignored : {"PET_PAT", "pet pat", "", "stream_tick"}) {
    play_interaction_sfx(handle, ignored);
    EXPECT_FALSE(next(rx)) << ignored;
  }

  play_interaction_sfx(handle, "magic_suggest");
  ASSERT_TRUE(next(rx));

  play_interaction_sfx(handle, "typing_key_local");
  play_interaction_sfx(handle, "typing_key_local");
  // The strike is copied out, because the optional returned by next() is gone at the end of the
  // statement.
  const auto first = std::get<KeyStrike>(std::get<Cue>(*next(rx)).cue);
  const auto second = std::get<KeyStrike>(std::get<Cue>(*next(rx)).cue);
  // Compares the two numbers with each other and not with a fixed value, so strikes numbered
  // earlier do not matter.
  EXPECT_EQ(second.sequence, first.sequence + 1);
  EXPECT_TRUE(first.from_local_panel);
  EXPECT_FALSE(first.perched);
  EXPECT_EQ(first.count, 1);
}

// An unknown mode queues nothing even with a valid piece. An unknown or missing piece still
// previews, with FurElise instead, and spaces around either name are ignored.
TEST(PageCommands, PreviewNeedsAKnownModeAndFallsBackToFurElise) {
  auto [tx, rx] = make_channel<AudioCommand>(kAudioQueueCapacity);
  AudioEngineHandle handle(std::move(tx));
  preview_typing_tone_mode(handle, "harp", "swan_lake");
  EXPECT_FALSE(next(rx));

  struct Case {
    std::optional<std::string_view> piece;
    PianoPieceId expected;
  } cases[] = {
      {std::nullopt, PianoPieceId::FurElise},
      {"no_such_piece", PianoPieceId::FurElise},
      {" swan_lake ", PianoPieceId::SwanLake},
      {"auto_cycle", PianoPieceId::AutoCycle},
  };
  for (const auto& c : cases) {
    preview_typing_tone_mode(handle, " piano", c.piece);
    auto cmd = next(rx);
    ASSERT_TRUE(cmd);
    const auto& p = std::get<StartPreview>(*cmd);
    EXPECT_EQ(p.mode, TypingToneMode::Piano);
    EXPECT_EQ(p.piece, c.expected);
  }
}
