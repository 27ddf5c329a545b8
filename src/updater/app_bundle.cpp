/*
 * Locates the application bundle around the running executable, unpacks a verified archive into a
 * held private folder, and puts the new bundle in the old one's place. Lookup climbs from the
 * executable's path, trying the macOS layout first and the marked Linux layout second. Both
 * extract functions share one unpacking routine; they differ in the rule they give it for
 * top-level names and in how they check the unpacked tree. The swap stages the new bundle beside
 * the current one, moves the current one to a backup and moves the staged one in, so a failed last
 * step can be undone by a rename.
 */
#include "updater/app_bundle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "app_config/identity.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"
#include "updater/install_processes.hpp"
#include "updater/sealed_bytes.hpp"
#include "updater/tar_members.hpp"
#include "updater/update_text.hpp"

namespace kivo::app_updater {
namespace {

// Looks at the name alone: "Kivo.APP" passes, "Kivo.app.bak" does not, and neither does a bare
// ".app", which the standard library treats as a name without an extension.
bool has_app_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  return support::is_valid_utf8(ext) && ascii_lower(ext) == ".app";
}

// Tries fixed system paths instead of searching PATH, so the environment has no say in which tar
// runs.
std::optional<fs::path> find_tar() {
  for (const char* candidate : {"/usr/bin/tar", "/bin/tar"}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return fs::path(candidate);
  }
  return std::nullopt;
}

// Best effort: errors are dropped, since callers use it before a fresh start or while already
// reporting another failure. A link is removed itself, not what it points to.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Looks at the entry itself, so a dangling link still counts as a taken name.
bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool is_real_directory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

bool is_regular_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// A text field of the bundle marker (a regular file, never a link, read within a bound).
std::optional<std::string> marker_field(const fs::path& marker, std::string_view key) {
  // Each failure from here on, be it a link, an oversized file, bad JSON or a value that is not a
  // string, ends in the same nullopt, so callers cannot tell them apart.
  if (!is_regular_no_follow(marker)) return std::nullopt;
  auto text = support::read_file_bounded(marker, 16 * 1024);
  if (!text.ok()) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const json::Value* value = parsed->find(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

// An unreadable marker gives nullopt, which compares unequal to the identifier, so a directory
// without a usable marker is not taken for this application.
bool marker_names_this_application(const fs::path& marker) {
  return marker_field(marker, "identifier") == app_config::kIdentifier;
}

constexpr std::string_view kInvalidLinuxArchive = "更新包内未找到有效的 KivoTovli 应用目录结构";

// Lists and judges the verified bytes in-process, then lets tar unpack those same bytes (from
// sealed memory on its standard input, never the staged file again) into a fresh private folder.
UpdateResult<support::HeldFolder> unpack_judged_archive(
    std::string_view archive, const fs::path& extraction_dir,
    const std::function<bool(const std::vector<std::string>&)>& roots_ok, std::string_view invalid_message) {
  // Clears what an earlier attempt left, so old files cannot mix with the new tree.
  remove_quietly(extraction_dir);
  auto held = support::HeldFolder::hold(extraction_dir);
  if (!held) return update_error("EXTRACT_IO_ERROR", held.error());

  auto members = list_tar_gz_members(archive);
  if (!members)
    return update_error("EXTRACT_ARCHIVE_FAILED", "更新压缩包 (.app.tar.gz) 解压失败: " + members.error());
  // Must come before tar runs: a member that leads out of the folder has to stop the update while
  // nothing has been written yet.
  if (auto unsafe = find_unsafe_member(*members))
    return update_error("UNSAFE_APP_ARCHIVE", "更新包含有越出解压目录的条目，已拒绝解压: " + utf8_lossy(*unsafe));
  if (!roots_ok(top_level_names(*members))) return update_error("INVALID_APP_ARCHIVE", std::string(invalid_message));

  auto tar = find_tar();
  if (!tar) return update_error("EXTRACT_EXEC_ERROR", "调用 tar 解压失败: tar not found in /usr/bin or /bin");
  auto input = SealedBytes::make(archive);
  if (!input) return update_error("EXTRACT_EXEC_ERROR", "调用 tar 解压失败: " + input.error());
  // tar reads the archive from the sealed descriptor as its standard input and gets the held
  // folder's descriptor to work in, so neither is looked up by path again.
  auto ran = install_processes().run_and_wait_with_input(tar->string(), {"-xzf", "-"}, input->fd(), held->fd());
  if (!ran) return update_error("EXTRACT_EXEC_ERROR", "调用 tar 解压失败: " + ran.error());
  // A tar that started but reported failure is an archive error; one that could not be run is the
  // EXEC error above.
  if (ran->exit_status != 0) return update_error("EXTRACT_ARCHIVE_FAILED", "更新压缩包 (.app.tar.gz) 解压失败");
  return std::move(held.value());
}

}  // namespace

bool is_linux_bundle(const fs::path& dir, const fs::path& executable_name) {
  return is_real_directory(dir) && marker_names_this_application(dir / kBundleMarkerName) &&
         is_real_directory(dir / kBundleBinDir) && is_regular_no_follow(dir / kBundleBinDir / executable_name);
}

// The two fields are looked up separately, so a marker lacking one still yields the other.
BundleMarker read_bundle_marker(const fs::path& dir) {
  return {marker_field(dir / kBundleMarkerName, "version"), marker_field(dir / kBundleMarkerName, "platform")};
}

bool is_macos_app_bundle(const fs::path& bundle) { return has_app_extension(bundle); }

std::optional<fs::path> current_executable_path(const platform::Process& process) {
  if (auto override_path = process.env(kTestExecutablePathVar); override_path && !override_path->empty())
    return fs::path(*override_path);
  return support::this_executable();
}

// For "/Applications/K.app/Contents/MacOS/k" the three parent steps give "MacOS", "Contents" and
// "K.app". That branch judges names only, while the Linux branch also reads the disk for the
// marker and the executable.
std::optional<fs::path> app_bundle_of_executable(const fs::path& executable) {
  fs::path macos = executable.parent_path();
  fs::path contents = macos.parent_path();
  fs::path bundle = contents.parent_path();
  if (macos.filename() == "MacOS" && contents.filename() == "Contents" && !bundle.empty() && has_app_extension(bundle))
    return bundle;
  fs::path linux_bundle = executable.parent_path().parent_path();
  if (executable.parent_path().filename() == kBundleBinDir && !linux_bundle.empty() &&
      is_linux_bundle(linux_bundle, executable.filename()))
    return linux_bundle;
  return std::nullopt;
}

// Despite the name, this also returns a Linux bundle, because the lookup it calls accepts both
// layouts.
std::optional<fs::path> resolve_current_macos_app_bundle(const platform::Process& process) {
  auto exe = current_executable_path(process);
  if (!exe) return std::nullopt;
  return app_bundle_of_executable(*exe);
}

bool can_write_app_bundle_path(const std::optional<fs::path>& bundle, int pid) {
  // With no bundle to replace there is nothing to probe, and the answer is true.
  if (!bundle) return true;
  // macOS runs some quarantined applications from a temporary read-only location with this word in
  // its path; replacing the bundle there would not update the installed one.
  if (utf8_lossy(bundle->string()).find("AppTranslocation") != std::string::npos) return false;
  // The parent is what has to be writable, because the swap creates and renames entries in it.
  fs::path parent = bundle->parent_path();
  if (parent.empty()) return false;
  fs::path probe = parent / (".kivo_update_write_probe_" + std::to_string(pid));
  // Creating a real file asks the system directly instead of interpreting permission bits. O_EXCL
  // refuses an existing name, so the unlink below removes only a file made here.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

UpdateResult<UnpackedApp> extract_verified_macos_app_archive(std::string_view archive, const fs::path& extraction_dir,
                                                            platform::Launcher& launcher) {
  constexpr std::string_view invalid = "更新包内未找到有效的 macOS .app 应用结构";
  auto unpacked = unpack_judged_archive(
      archive, extraction_dir,
      [](const std::vector<std::string>& roots) {
        // Other top-level entries are tolerated: "Kivo.app" with "README" counts 1 and passes,
        // while two ".app" names count 2 and fail.
        std::size_t app_roots = 0;
        for (const auto& name : roots) app_roots += has_app_extension(name);
        return app_roots == 1;
      },
      invalid);
  if (!unpacked) return update_error(unpacked.error().code, unpacked.error().message);

  std::error_code ec;
  std::optional<fs::path> app;
  // Walks the folder through its held descriptor, so the tree being checked is the one tar wrote
  // into.
  fs::directory_iterator it(unpacked->through(), ec);
  if (ec) return update_error("EXTRACT_IO_ERROR", ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    // The listing showed only names; this confirms that the entry and its inner directories are
    // real directories and not links.
    if (has_app_extension(entry) && is_real_directory(entry) && is_real_directory(entry / "Contents" / "MacOS")) {
      // Keeps only the entry name, since UnpackedApp joins it to the folder again in path() and
      // way().
      app = entry.filename();
      break;
    }
  }
  if (!app) return update_error("INVALID_APP_ARCHIVE", std::string(invalid));
  UnpackedApp unpacked_app{std::move(unpacked.value()), *app};
  launcher.clear_quarantine(unpacked_app.way().string());
  return unpacked_app;
}

UpdateResult<UnpackedApp> extract_verified_linux_bundle_archive(std::string_view archive, const fs::path& extraction_dir,
                                                                const fs::path& executable_name) {
  std::string root;
  auto unpacked = unpack_judged_archive(
      archive, extraction_dir,
      [&root](const std::vector<std::string>& roots) {
        // "." and ".." are refused because, joined to the folder, they would name the folder
        // itself or its parent instead of an unpacked entry.
        if (roots.size() != 1 || roots.front().empty() || roots.front() == "." || roots.front() == "..") return false;
        // Saved by reference for use after unpacking; it is set whenever unpacking succeeds, since
        // the rule must have returned true.
        root = roots.front();
        return true;
      },
      kInvalidLinuxArchive);
  if (!unpacked) return update_error(unpacked.error().code, unpacked.error().message);
  UnpackedApp app{std::move(unpacked.value()), root};
  if (!is_linux_bundle(app.way(), executable_name)) return update_error("INVALID_APP_ARCHIVE", std::string(kInvalidLinuxArchive));
  return app;
}

// Returns an empty code on success, so in the conditions below a true result means the rename
// failed.
std::error_code plain_rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

UpdateResult<support::Done> atomic_replace_macos_app_bundle(const fs::path& current_bundle, const fs::path& new_app,
                                                            platform::Launcher& launcher, std::int64_t now_ms,
                                                            const RenameFn& rename) {
  fs::path parent = current_bundle.parent_path();
  if (parent.empty()) return update_error("BUNDLE_PARENT_MISSING", "无法定位当前应用所在目录");

  // Names unique to this swap: another install's leftovers are never taken over or deleted.
  fs::path staged, backup;
  // Both names sit in the bundle's own directory, which lets the later renames stay within it.
  // With now_ms 1000 the first try is ".kivo_staged_update_1000.app" and the next
  // ".kivo_staged_update_1000-1.app"; a number is used only if the staged and backup names are
  // both free.
  for (int n = 0;; ++n) {
    std::string stamp = std::to_string(now_ms) + (n ? "-" + std::to_string(n) : "");
    const std::string suffix = has_app_extension(current_bundle) ? ".app" : "";
    staged = parent / (".kivo_staged_update_" + stamp + suffix);
    backup = parent / (".kivo_prev_backup_" + stamp + suffix);
    if (!exists_no_follow(staged) && !exists_no_follow(backup)) break;
  }

  // A rename fails, for instance, when the unpacked app lies on another file system; copying the
  // tree is the fallback. Either way the slow work is over before the current bundle is touched.
  if (rename(new_app, staged)) {
    auto copied = launcher.copy_tree(new_app.string(), staged.string());
    if (!copied) {
      remove_quietly(staged);
      return update_error("BUNDLE_STAGE_FAILED", "复制新版本应用包失败: " + copied.error());
    }
  }
  // From here until the next rename succeeds, nothing stands at the current bundle's path. If this
  // step fails, the old bundle is still in place and only the staged copy needs removing.
  if (std::error_code ec = rename(current_bundle, backup)) {
    remove_quietly(staged);
    return update_error("UPDATE_PERMISSION_DENIED",
                        "无法替换当前应用目录 (" + ec.message() + ")，请从发布页下载安装包手动覆盖。");
  }
  if (std::error_code ec = rename(staged, current_bundle)) {
    if (std::error_code back = rename(backup, current_bundle)) {
      // The old bundle now lives only under its backup name: say where, never "rolled back".
      remove_quietly(staged);
      return update_error("BUNDLE_ROLLBACK_FAILED", "原子切换新版本失败 (" + ec.message() + ")，且无法恢复原应用 (" +
                                                         back.message() + ")；原应用保存在: " +
                                                         utf8_lossy(backup.string()));
    }
    remove_quietly(staged);
    return update_error("BUNDLE_SWAP_FAILED", "原子切换新版本失败并已自动回滚原应用: " + ec.message());
  }
  // Deleted only once the new bundle is in place, because until then it is the sole way back. A
  // failed deletion does not turn a finished update into an error.
  remove_quietly(backup);
  return support::Done{};
}

}  // namespace kivo::app_updater
