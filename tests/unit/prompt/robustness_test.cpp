// Random inputs built from the pieces the parsers care about: nothing crashes and the invariants hold.
#include <gtest/gtest.h>

#include <random>

#include "prompt/answer_stream.hpp"
#include "prompt/fidelity.hpp"
#include "prompt/preprocess.hpp"
#include "prompt/utf8_stream.hpp"
#include "support/unicode.hpp"

namespace {

using namespace kivo::prompt_engine;
using namespace kivo::prompt_preprocess;

std::string random_text(std::mt19937& rng, int pieces) {
  // Mixes markers the parsers look for with truncated and invalid UTF-8, so that joining pieces at
  // random yields half-finished fences, headers and characters.
  static const char* const kPieces[] = {
      "`", "```", "~~~", "--ar", "=16:9", " ", "\t", "\n", "\r", "\r\n", "中", "秒", "@role:", "@triage:", "|",
      "data:", "[DONE]", "{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", "src/a.rs", "v1.2", "E1234", "404",
      "\xFF", "\xE4\xB8", "\xF0\x9F\x98", "\u200B", "# ", "scratch that", "Traceback (most recent", ".", "、", "a_b",
      "https://x.y/z", "--hd", "--v", "6", "Config.json", "\x01", "\xEF\xBB\xBF"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string s;
  for (int i = 0; i < pieces; ++i) s += kPieces[pick(rng)];
  return s;
}

TEST(Robustness, PreprocessingHoldsItsInvariantsOnArbitraryText) {
  // A fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 rng(12345);
  for (int round = 0; round < 1500; ++round) {
    // Lengths cycle from 1 to 60 pieces: round 59 uses 60 and round 60 starts again at 1.
    const std::string raw = random_text(rng, 1 + round % 60);
    for (auto mode : {TriageMode::Auto, TriageMode::Always, TriageMode::Never}) {
      const PreprocessReport report = analyze_prompt_preprocess(raw, mode);
      ASSERT_LE(report.must_keep.size(), kMaxMustKeep);
      for (const auto& token : report.must_keep) {
        // The bounds count characters, not bytes: a token of 48 Chinese characters is 144 bytes
        // long and still allowed.
        const auto chars = kivo::support::char_count(token);
        ASSERT_GE(chars, 2u) << token;
        ASSERT_LE(chars, 48u) << token;
      }
      ASSERT_GE(report.score, 0.0f);
      ASSERT_LE(report.score, 1.0f);
      // Never is the one mode whose decision is known for arbitrary text; the other two depend on
      // its content.
      if (mode == TriageMode::Never) {
        ASSERT_FALSE(report.needs_triage);
      }
      // Every token is found in the output it was written into.
      const std::string output = append_missing_hard_constraints("text", report.must_keep, round % 2 == 0);
      ASSERT_TRUE(audit_hard_token_fidelity(report.must_keep, output).empty()) << output;
    }
  }
}

TEST(Robustness, StreamedDecodingEqualsOneShotDecoding) {
  std::mt19937 rng(777);
  for (int round = 0; round < 1500; ++round) {
    const std::string bytes = random_text(rng, 1 + round % 40);
    Utf8StreamDecoder decoder;
    std::string streamed;
    std::size_t at = 0;
    while (at < bytes.size()) {
      // Slices of 1 to 5 bytes cut multi-byte characters at varying places. The last slice may ask
      // for more than is left; substr shortens it, and the position then passes the end and stops
      // the loop.
      const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 5)(rng);
      decoder.push_bytes(std::string_view(bytes).substr(at, n), streamed);
      at += n;
    }
    // Must come before the comparison: a text ending in an unfinished character leaves bytes
    // pending, and without this call the streamed result would lack their replacement character.
    decoder.finish(streamed);
    std::string whole;
    append_utf8_lossy(bytes, whole);
    ASSERT_EQ(streamed, whole);
    ASSERT_TRUE(kivo::support::is_valid_utf8(streamed));
  }
}

TEST(Robustness, EventStreamReaderAcceptsAnyBytes) {
  std::mt19937 rng(99);
  for (int round = 0; round < 800; ++round) {
    std::size_t chunks = 0;
    std::string released;
    const ChunkSink sink = [&](OptimizeStreamChunk c) {
      ++chunks;
      released += c.delta;
    };
    AnswerAssembler assembler(sink, "", true);
    // The two remainders give all four flag combinations within any six rounds, for example both
    // true in round 0 and both false in round 1.
    StreamHeaderGate gate(round % 2 == 0, round % 3 == 0);
    SseAnswerReader reader(gate, assembler);
    const std::string body = random_text(rng, 1 + round % 80);
    std::size_t at = 0;
    auto status = SseAnswerReader::Status::reading;
    // Feeding stops as soon as the reader reports anything but reading, so the rest of the body is
    // then left unread.
    while (at < body.size() && status == SseAnswerReader::Status::reading) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 17)(rng);
      status = reader.push_frame(std::string_view(body).substr(at, n));
      at += n;
    }
    // The end of the body is announced only to a reader that has not already finished by itself.
    if (status == SseAnswerReader::Status::reading) reader.end_of_body();
    // Whatever the gate returns at the end also has to pass through the assembler, so that the
    // sink and the assembler's own output can be compared in full.
    assembler.emit(gate.finish());
    ASSERT_EQ(released, assembler.output());
    ASSERT_TRUE(kivo::support::is_valid_utf8(released));
  }
}

}  // namespace
