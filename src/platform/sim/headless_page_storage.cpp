#include "platform/sim/headless_page_storage.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include "support/files.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/own_file.hpp"
#include "support/private_dir.hpp"

namespace kivo::platform::sim {
namespace {

constexpr std::string_view kTempStem = "kivo-page-storage";

support::PublishOptions publish_options() {
  support::PublishOptions options;
  options.temp_stem = std::string(kTempStem);
  options.mode = 0600;
  return options;
}

std::string too_large_text() {
  return "the pages' kept storage would pass " + std::to_string(kPageStorageMaxFileBytes >> 20) + " MiB";
}

std::string art_too_large_text() {
  return "the custom art would pass " + std::to_string(kPageArtMaxBytes >> 20) + " MiB";
}

support::Failure<KeptPageStorage::WriteFailure> write_failure(bool refused, std::string message) {
  return {KeptPageStorage::WriteFailure{refused, std::move(message)}};
}

// The main file without the art, which has a file of its own.
std::string local_text(const PageStorageState& state) { return json::write(page_storage_json({state.local, std::nullopt})); }

}  // namespace

support::Result<PageStorageChange> read_page_storage_change(const json::Value& body) {
  PageStorageChange change;
  if (const json::Value* clear = body.find("clear")) {
    if (!clear->is_bool()) return support::fail("`clear` must be true or false");
    change.clear_local = clear->as_bool();
  }
  if (const json::Value* set = body.find("set")) {
    if (!set->is_object()) return support::fail("`set` must be an object");
    for (const auto& member : set->as_object()) {
      if (member.key.empty() || member.key.size() > kPageStorageMaxKeyBytes)
        return support::fail("a kept key must be 1 to " + std::to_string(kPageStorageMaxKeyBytes) + " bytes long");
      if (member.value.is_null()) {
        change.local[member.key] = std::nullopt;
      } else if (member.value.is_string()) {
        change.local[member.key] = member.value.as_string();
      } else {
        return support::fail("a kept value must be text or null");
      }
    }
  }
  if (const json::Value* art = body.find("customArt")) {
    if (art->is_null()) {
      change.custom_art.emplace(std::nullopt);
    } else if (art->is_string()) {
      change.custom_art.emplace(art->as_string());
    } else {
      return support::fail("`customArt` must be text or null");
    }
  }
  return change;
}

json::Value page_storage_json(const PageStorageState& state) {
  json::Value local = json::Value::object();
  for (const auto& [key, value] : state.local) local.push(key, value);
  json::Value out = json::Value::object({{"local", std::move(local)}});
  if (state.custom_art) out.push("customArt", *state.custom_art);
  return out;
}

PageStorageState page_storage_from_json(const json::Value& value) {
  PageStorageState state;
  if (!value.is_object()) return state;
  if (const json::Value* local = value.find("local"); local && local->is_object()) {
    for (const auto& member : local->as_object()) {
      if (!member.value.is_string() || member.key.empty() || member.key.size() > kPageStorageMaxKeyBytes) continue;
      if (state.local.size() >= kPageStorageMaxKeys) break;
      state.local[member.key] = member.value.as_string();
    }
  }
  if (const json::Value* art = value.find("customArt"); art && art->is_string()) state.custom_art = art->as_string();
  return state;
}

support::Result<PageStorageState> apply_page_storage_change(PageStorageState state, const PageStorageChange& change) {
  if (change.clear_local) state.local.clear();
  for (const auto& [key, value] : change.local) {
    if (value) {
      state.local[key] = *value;
    } else {
      state.local.erase(key);
    }
  }
  if (change.custom_art) state.custom_art = *change.custom_art;
  if (state.local.size() > kPageStorageMaxKeys)
    return support::fail("the pages may keep at most " + std::to_string(kPageStorageMaxKeys) + " keys");
  if (local_text(state).size() > kPageStorageMaxFileBytes) return support::fail(too_large_text());
  if (state.custom_art && state.custom_art->size() > kPageArtMaxBytes) return support::fail(art_too_large_text());
  return state;
}

std::filesystem::path KeptPageStorage::art_file_for(const std::filesystem::path& file) {
  return file.parent_path() / (file.stem().string() + "-art.json");
}

PageStorageState KeptPageStorage::read() {
  if (!keeps()) return {};
  std::lock_guard<std::mutex> turn(mutex_);
  PageStorageState state = read_locked();
  // The art file holds the record; an older version kept it inside the main file.
  if (auto art = read_art_locked()) state.custom_art = std::move(art);
  return state;
}

std::optional<std::string> KeptPageStorage::read_art_locked() {
  const std::filesystem::path art = art_file_for(file_);
  if (support::check_folder_for_reading(art.parent_path()).verdict != support::FolderCheck::Verdict::Own) return {};
  auto text = support::read_own_file_bounded(art, kPageArtMaxBytes);
  if (text.ok()) return std::move(*text);
  const auto step = text.error().step;
  if (step == support::FileFailure::Step::Open || step == support::FileFailure::Step::NotOwn) return {};
  const std::filesystem::path aside = art.string() + ".unreadable";
  if (support::move_aside(art, aside).ok())
    std::fprintf(stderr, "kivo-tovli: %s could not be read; it is kept as %s\n", art.c_str(), aside.c_str());
  return {};
}

PageStorageState KeptPageStorage::read_locked() {
  const std::filesystem::path dir = file_.parent_path();
  // Only a folder of the user's own: anything else holds nothing of theirs.
  if (support::check_folder_for_reading(dir).verdict != support::FolderCheck::Verdict::Own) return {};
  // Another user's file (planted while the folder was open) is moved aside unread.
  auto text = support::read_own_file_bounded(file_, kPageStorageMaxFileBytes);
  if (!text.ok()) {
    const auto step = text.error().step;
    if (step == support::FileFailure::Step::Open || step == support::FileFailure::Step::NotOwn) return {};
  } else if (auto parsed = json::parse(*text); parsed.ok() && parsed->is_object()) {
    return page_storage_from_json(*parsed);
  }
  // Too large, not a file, or not the pages' state: kept aside, never lost to the next write.
  const std::filesystem::path aside = file_.string() + ".unreadable";
  if (support::move_aside(file_, aside).ok())
    std::fprintf(stderr, "kivo-tovli: %s could not be read; it is kept as %s and the pages start from nothing\n",
                 file_.c_str(), aside.c_str());
  return {};
}

support::Result<support::Done, KeptPageStorage::WriteFailure> KeptPageStorage::write(const PageStorageChange& change) {
  if (!keeps()) return write_failure(false, "nothing is kept: there is no configuration folder");
  const std::filesystem::path dir = file_.parent_path();
  std::lock_guard<std::mutex> turn(mutex_);
  if (auto prepared = support::prepare_private_directory(dir); !prepared.ok()) return write_failure(false, prepared.error());
  // Another program on the same folder (its instance lock unguarded) takes turns with this one too.
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) (void)::flock(folder, LOCK_EX);
  PageStorageState current = read_locked();
  const std::optional<std::string> art_on_disk = read_art_locked();
  if (art_on_disk) current.custom_art = art_on_disk;
  // Art past its bound is not kept, and neither is the record it replaced: the next run must not
  // show an older record as if it were the one chosen.
  const bool art_too_large = change.custom_art && *change.custom_art && (*change.custom_art)->size() > kPageArtMaxBytes;
  PageStorageChange kept_part = change;
  if (art_too_large) kept_part.custom_art.emplace(std::nullopt);
  auto next = apply_page_storage_change(std::move(current), kept_part);
  support::Result<support::Done, WriteFailure> result = support::Done{};
  if (!next.ok()) {
    result = write_failure(true, next.error());
  } else {
    support::clear_stale_temp_files(dir, kTempStem);
    result = publish_locked(*next, art_on_disk);
    if (result.ok() && art_too_large) result = write_failure(true, art_too_large_text() + ": it is not kept");
  }
  if (folder >= 0) ::close(folder);
  return result;
}

// The art first: the main file written next no longer holds an older version's copy of it.
support::Result<support::Done, KeptPageStorage::WriteFailure> KeptPageStorage::publish_locked(
    const PageStorageState& next, const std::optional<std::string>& art_on_disk) {
  const std::filesystem::path art = art_file_for(file_);
  if (next.custom_art != art_on_disk) {
    if (next.custom_art) {
      auto published = support::publish_atomically(art, *next.custom_art, publish_options());
      if (!published.ok()) return write_failure(false, "cannot write " + art.string() + ": " + published.error().message());
    } else if (std::error_code gone; !std::filesystem::remove(art, gone) && gone) {
      return write_failure(false, "cannot remove " + art.string() + ": " + gone.message());
    }
  }
  auto published = support::publish_atomically(file_, local_text(next), publish_options());
  if (!published.ok()) return write_failure(false, "cannot write " + file_.string() + ": " + published.error().message());
  return support::Done{};
}

}  // namespace kivo::platform::sim
