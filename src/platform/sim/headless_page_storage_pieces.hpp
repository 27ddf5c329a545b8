#pragma once
// A page that goes away with more unsent storage writes than one keepalive request may carry
// (browsers allow each document about 64 KiB of them in flight) sends its last batch in pieces,
// each from a document of its own. The host puts the pieces of a batch together, in whatever order
// they arrive, and hands the whole on once the last one is in.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::platform::sim {

// {"page": id, "piece": {"batch": id, "index": i, "count": n}, "text": part of the batch's JSON}.
struct PageStoragePiece {
  std::string writer;
  std::string batch;
  std::size_t index = 0;
  std::size_t count = 0;
  std::string text;
};

// None when the body is no piece (an ordinary write); an error when it is a malformed one.
support::Result<std::optional<PageStoragePiece>> read_page_storage_piece(const json::Value& body);

class PageStoragePieces {
 public:
  // A whole batch (the pieces' text joined) is at most this large, as an ordinary request's body.
  static constexpr std::size_t kMaxBatchBytes = 8u << 20;
  static constexpr std::size_t kMaxPieces = 1024;
  // Batches put together at once (so at most 64 MiB held); a new one past it drops the one heard
  // from least recently.
  static constexpr std::size_t kMaxOpenBatches = 8;

  // The batch's whole text once `piece` completes it, none while pieces are missing, or why the
  // piece is refused (bounds, a count that differs from its batch's).
  support::Result<std::optional<std::string>> add(PageStoragePiece piece);

 private:
  struct Batch {
    std::size_t count = 0;
    std::size_t bytes = 0;
    std::uint64_t heard = 0;
    std::map<std::size_t, std::string> texts;
  };
  void drop_oldest_locked();

  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Batch> open_;
  std::uint64_t heard_ = 0;
};

}  // namespace kivo::platform::sim
