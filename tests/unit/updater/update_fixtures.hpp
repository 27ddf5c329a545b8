#pragma once
// Test fixtures for the updater: scratch directories, environment overrides, a .tar.gz writer that
// can also write hostile members, and a launcher that really runs child processes.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.hpp"

namespace kivo::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Sets (or with nullopt unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

void write_file(const fs::path& path, std::string_view bytes);
std::string read_file(const fs::path& path);

// ustar members written exactly as given (no path cleaning), gzip-compressed.
class TarBuilder {
 public:
  TarBuilder& dir(std::string name);
  TarBuilder& file(std::string name, std::string content, unsigned mode = 0644);
  TarBuilder& symlink(std::string name, std::string target);
  TarBuilder& hardlink(std::string name, std::string target);
  TarBuilder& special(std::string name, char type);
  // A GNU long-name record before the next member.
  TarBuilder& long_name(std::string name);
  // A pax header ('x' for the next member, 'g' for all after it) holding the records in order.
  TarBuilder& pax(const std::vector<std::pair<std::string, std::string>>& records, char type = 'x');
  // Bytes appended as they are (whole blocks: a header_block and its padded data).
  TarBuilder& raw(std::string bytes);
  // One 512-byte header with a correct checksum; the GNU magic "ustar  " or the POSIX "ustar".
  static std::string header_block(const std::string& name, char type, std::size_t size, const std::string& link = "",
                                  bool gnu_magic = false, const std::string& prefix = "");
  // Data padded to whole blocks.
  static std::string padded(std::string data);
  std::string tar_bytes() const;
  std::string gz_bytes() const;
  void write_gz(const fs::path& path) const;

 private:
  struct Member {
    std::string name;
    char type;
    std::string content;
    std::string link;
    unsigned mode;
    bool raw = false;
  };
  std::vector<Member> members_;
};

// A minimal application bundle: <parent>/<name>/Contents/MacOS/<exe> (a shell script writing
// `marker` when run) and Contents/Info.txt holding `version`.
fs::path make_bundle(const fs::path& parent, std::string_view name, std::string_view exe, std::string_view version,
                     const fs::path& marker = {});
// The same bundle as archive members under "<name>/".
TarBuilder bundle_archive(std::string_view name, std::string_view exe, std::string_view version,
                          const fs::path& marker = {});

// A Linux bundle: <parent>/<name>/bin/<exe> (the same script), the bundle marker naming this
// application and share/version.txt holding `version`.
fs::path make_linux_bundle(const fs::path& parent, std::string_view name, std::string_view exe,
                           std::string_view version, const fs::path& marker = {});
TarBuilder linux_bundle_archive(std::string_view name, std::string_view exe, std::string_view version,
                                const fs::path& marker = {}, std::string_view platform = {});
// The marker's text as `make package` writes it (the platform: this build's).
std::string bundle_marker_text(std::string_view version, std::string_view platform = {});

// Runs child processes for real; records every call.
class PosixLauncher final : public platform::Launcher {
 public:
  support::Status<> open_url(std::string_view url, bool https_only) override;
  support::Result<platform::ProcessOutcome> run_and_wait(const std::string& program,
                                                         const std::vector<std::string>& args) override;
  support::Status<> spawn_detached(const std::string& program, const std::vector<std::string>& args) override;
  support::Status<> copy_tree(const std::string& from, const std::string& to) override;

  std::vector<std::string> calls() const;
  bool fail_copy = false;
  bool fail_spawn = false;

 private:
  void record(std::string call);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace kivo::test
