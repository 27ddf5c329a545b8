/*
 * Reads one piece of a split storage batch out of a request body, and joins pieces into the
 * batch's whole text. The reader's result is what `add` takes: it files the text under the
 * writer's and batch's names and returns the joined text once as many different indexes are in as
 * the count asks for. All batches share one map and one counter, and `add` holds the mutex
 * throughout, so callers on several threads take turns.
 */
#include "platform/sim/headless_page_storage_pieces.hpp"

#include <algorithm>

#include "platform/sim/headless_page_storage.hpp"

namespace kivo::platform::sim {
namespace {

bool id_ok(const json::Value* value) { return value && value->is_string() && page_writer_name_ok(value->as_string()); }

std::optional<std::size_t> count_of(const json::Value* value) {
  auto number = whole_number(value);
  if (!number) return std::nullopt;
  // Clamped, so that where size_t is narrower than 64 bits a huge number does not wrap into a
  // small one that passes the checks.
  return static_cast<std::size_t>(std::min<std::uint64_t>(*number, SIZE_MAX));
}

}  // namespace

support::Result<std::optional<PageStoragePiece>> read_page_storage_piece(const json::Value& body) {
  const json::Value* piece = body.find("piece");
  if (!piece) return std::optional<PageStoragePiece>{};
  const json::Value* text = body.find("text");
  if (!piece->is_object() || !id_ok(body.find("page")) || !id_ok(piece->find("batch")) || !text || !text->is_string())
    return support::fail("a piece names its page and batch and carries text");
  auto index = count_of(piece->find("index"));
  auto count = count_of(piece->find("count"));
  if (!index || !count || *count == 0 || *count > PageStoragePieces::kMaxPieces || *index >= *count)
    return support::fail("a piece's index must be below its count (1 to " +
                         std::to_string(PageStoragePieces::kMaxPieces) + ")");
  return std::optional<PageStoragePiece>(PageStoragePiece{body.find("page")->as_string(),
                                                          piece->find("batch")->as_string(), *index, *count,
                                                          text->as_string()});
}

void PageStoragePieces::drop_oldest_locked() {
  auto oldest = std::min_element(open_.begin(), open_.end(),
                                 [](const auto& a, const auto& b) { return a.second.heard < b.second.heard; });
  open_.erase(oldest);
}

support::Result<std::optional<std::string>> PageStoragePieces::add(PageStoragePiece piece) {
  std::lock_guard<std::mutex> turn(mutex_);
  const auto key = std::make_pair(piece.writer, piece.batch);
  auto found = open_.find(key);
  if (found != open_.end() && found->second.count != piece.count) return support::fail("a piece's count differs from its batch's");
  const std::size_t had = found == open_.end() ? 0 : found->second.bytes;
  const auto same = found == open_.end() ? nullptr : &found->second.texts;
  // A piece sent again replaces its earlier copy. With 100 bytes held, a 40-byte piece resent as
  // 50 bytes gives 100 - 40 + 50 = 110.
  const std::size_t replaced = same && same->count(piece.index) ? same->at(piece.index).size() : 0;
  if (had - replaced + piece.text.size() > kMaxBatchBytes)
    return support::fail("the batch would pass " + std::to_string(kMaxBatchBytes >> 20) + " MiB");
  // Nothing was changed up to here, so a refused piece neither opens a batch nor pushes another
  // one out.
  if (found == open_.end()) {
    if (open_.size() >= kMaxOpenBatches) drop_oldest_locked();
    found = open_.emplace(key, Batch{piece.count, 0, 0, {}}).first;
  }
  Batch& batch = found->second;
  batch.heard = ++heard_;
  // For a shorter replacement the difference wraps around, and the unsigned sum still comes out
  // right.
  batch.bytes += piece.text.size() - replaced;
  batch.texts[piece.index] = std::move(piece.text);
  // The reader keeps indexes below the count and the map holds each once, so this many texts means
  // none is missing.
  if (batch.texts.size() < batch.count) return std::optional<std::string>{};
  std::string whole;
  whole.reserve(batch.bytes);
  // The map runs in index order, whatever order the pieces came in.
  for (auto& [index, text] : batch.texts) whole += text;
  open_.erase(found);
  return std::optional<std::string>(std::move(whole));
}

}  // namespace kivo::platform::sim
