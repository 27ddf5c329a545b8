#include "platform/sim/headless_page_storage.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "support/files.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/own_file.hpp"
#include "support/private_dir.hpp"
#include "support/said_once.hpp"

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
  if (json::write(page_storage_json(state)).size() > kPageStorageMaxFileBytes) return support::fail(too_large_text());
  return state;
}

PageStorageState KeptPageStorage::read() {
  if (!keeps()) return {};
  std::lock_guard<std::mutex> turn(mutex_);
  return read_locked().value_or(PageStorageState{});
}

std::optional<PageStorageState> KeptPageStorage::read_locked() {
  const std::filesystem::path dir = file_.parent_path();
  // Only a folder of the user's own: anything else holds nothing of theirs.
  if (support::check_folder_for_reading(dir).verdict != support::FolderCheck::Verdict::Own) return PageStorageState{};
  // Another user's file (planted while the folder was open) is moved aside unread.
  auto text = support::read_own_file_bounded(file_, kPageStorageMaxFileBytes);
  if (!text.ok()) {
    const auto& failed = text.error();
    if (failed.step == support::FileFailure::Step::Open && failed.code == std::errc::no_such_file_or_directory)
      return PageStorageState{};
    // Said already; one that could not be moved aside is still at the name.
    if (failed.step == support::FileFailure::Step::NotOwn) {
      struct stat left {};
      if (::lstat(file_.c_str(), &left) != 0) return PageStorageState{};
      return std::nullopt;
    }
  } else if (auto parsed = json::parse(*text); parsed.ok() && parsed->is_object()) {
    return page_storage_from_json(*parsed);
  }
  // Too large, not a file, not to be opened or not the pages' state: kept aside under a name of its
  // own, never lost to the next write; while it cannot be, nothing replaces it.
  auto aside = support::move_aside_to_free_name(file_, file_.string() + ".unreadable");
  if (!aside.ok()) {
    support::say_once(file_.string() + " could not be read nor moved aside (" + aside.error().code.message() +
                      "); what the pages keep is not written until it is moved away");
    return std::nullopt;
  }
  std::fprintf(stderr, "kivo-tovli: %s could not be read; it is kept as %s and the pages start from nothing\n",
               file_.c_str(), aside->c_str());
  return PageStorageState{};
}

support::Status<> KeptPageStorage::write(const PageStorageChange& change) {
  if (!keeps()) return support::fail("nothing is kept: there is no configuration folder");
  const std::filesystem::path dir = file_.parent_path();
  std::lock_guard<std::mutex> turn(mutex_);
  if (auto prepared = support::prepare_private_directory(dir); !prepared.ok()) return support::fail(prepared.error());
  // Another program on the same folder (its instance lock unguarded) takes turns with this one too.
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) (void)::flock(folder, LOCK_EX);
  const std::optional<PageStorageState> current = read_locked();
  auto next = apply_page_storage_change(current.value_or(PageStorageState{}), change);
  support::Status<> result = support::Done{};
  if (!current) {
    result = support::fail("cannot write " + file_.string() + ": it could not be read nor moved aside");
  } else if (!next.ok()) {
    result = support::fail(next.error());
  } else {
    support::clear_stale_temp_files(dir, kTempStem);
    auto published = support::publish_atomically(file_, json::write(page_storage_json(*next)), publish_options());
    if (!published.ok()) result = support::fail("cannot write " + file_.string() + ": " + published.error().message());
  }
  if (folder >= 0) ::close(folder);
  return result;
}

}  // namespace kivo::platform::sim
