/*
 * Builds the surroundings the updater tests run in: temporary directories, environment overrides,
 * application bundles on disk and the same bundles as gzip-compressed tar archives. A TarBuilder
 * collects members in call order, tar_bytes() turns them into header and data blocks, and
 * gz_bytes() compresses the result for write_gz(). Disk and archive bundles take their executable
 * from one script generator, so the text in the marker file tells which version ran. PosixLauncher
 * starts programs as real child processes, which inherit whatever environment ScopedEnv has set,
 * and logs its calls under a mutex.
 */
#include "update_fixtures.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "updater/update_target.hpp"

extern char** environ;

namespace kivo::test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
  // and holds the real path afterwards.
  std::string pattern = (fs::temp_directory_path() / "kivo-updater-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // A destructor must not throw, so errors go into ec and cleanup is best effort. The iterator
  // enters a directory on increment, after the loop body has opened it. Symlinks are skipped
  // because fs::permissions follows them and would change the target, which may lie outside the
  // scratch directory.
  std::error_code ec;
  // Tests may leave read-only directories behind; open them up before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before the change, since setenv may invalidate the pointer from
  // getenv. An empty optional means the variable was unset, which differs from set but empty.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (previous_)
    setenv(name_.c_str(), previous_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so a test cannot tell it from an empty
// file here.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TarBuilder& TarBuilder::dir(std::string name) {
  members_.push_back({std::move(name), '5', "", "", 0755});
  return *this;
}
TarBuilder& TarBuilder::file(std::string name, std::string content, unsigned mode) {
  members_.push_back({std::move(name), '0', std::move(content), "", mode});
  return *this;
}
TarBuilder& TarBuilder::symlink(std::string name, std::string target) {
  members_.push_back({std::move(name), '2', "", std::move(target), 0777});
  return *this;
}
TarBuilder& TarBuilder::hardlink(std::string name, std::string target) {
  members_.push_back({std::move(name), '1', "", std::move(target), 0644});
  return *this;
}
TarBuilder& TarBuilder::special(std::string name, char type) {
  members_.push_back({std::move(name), type, "", "", 0644});
  return *this;
}
// The terminating NUL is part of the data and counts in the member's size. The record applies to
// whichever member is added next, so call this just before it.
TarBuilder& TarBuilder::long_name(std::string name) {
  members_.push_back({"././@LongLink", 'L', name + '\0', "", 0644});
  return *this;
}

TarBuilder& TarBuilder::pax(const std::vector<std::pair<std::string, std::string>>& records, char type) {
  std::string data;
  for (const auto& [key, value] : records) {
    const std::string body = " " + key + "=" + value + "\n";
    // The length prefix counts its own digits, so it is adjusted until it agrees with itself. For
    // path=ab the body has 9 bytes: the first guess of 10 needs two digits, giving 11, and 2 + 9 =
    // 11 holds, so the record starts with "11 path=ab".
    std::size_t len = body.size() + 1;
    while (std::to_string(len).size() + body.size() != len) len = std::to_string(len).size() + body.size();
    data += std::to_string(len) + body;
  }
  members_.push_back({"PaxHeaders/next", type, std::move(data), "", 0644});
  return *this;
}

TarBuilder& TarBuilder::raw(std::string bytes) {
  members_.push_back({"", '0', std::move(bytes), "", 0, true});
  return *this;
}

std::string TarBuilder::padded(std::string data) {
  // The outer modulo keeps full blocks as they are: 513 bytes gain 511, while 512 or 0 bytes gain
  // none.
  data.append((512 - data.size() % 512) % 512, '\0');
  return data;
}

namespace {

// Writes len - 1 zero-padded digits and leaves the field's last byte alone. Mode 0644 in an 8-byte
// field becomes "0000644"; higher bits that do not fit are dropped.
void put_octal(std::string& block, std::size_t at, std::size_t len, unsigned long long value) {
  std::string digits(len - 1, '0');
  for (std::size_t i = len - 1; i-- > 0; value >>= 3) digits[i] = static_cast<char>('0' + (value & 7));
  block.replace(at, len - 1, digits);
}

std::string header(const std::string& name, char type, std::size_t size, const std::string& link, unsigned mode,
                   bool gnu_magic = false, const std::string& prefix = "") {
  std::string b(512, '\0');
  // The replaced length equals the inserted length, so the block stays at 512 bytes. Names beyond
  // 100 bytes are cut, and need a long_name() or pax() record to be carried whole.
  b.replace(0, std::min<std::size_t>(name.size(), 100), name.substr(0, 100));
  put_octal(b, 100, 8, mode);
  put_octal(b, 108, 8, 0);
  put_octal(b, 116, 8, 0);
  put_octal(b, 124, 12, size);
  put_octal(b, 136, 12, 1700000000);
  b[156] = type;
  b.replace(157, std::min<std::size_t>(link.size(), 100), link.substr(0, 100));
  if (gnu_magic) {
    // The explicit length keeps the trailing NUL in the string; without it 7 bytes would replace 8
    // and shift the rest of the block.
    b.replace(257, 8, std::string("ustar  \0", 8));
  } else {
    b.replace(257, 6, std::string("ustar\0", 6));
    b.replace(263, 2, "00");
  }
  b.replace(345, std::min<std::size_t>(prefix.size(), 155), prefix.substr(0, 155));
  // The checksum is defined with its own field read as spaces, so this comes after the other
  // fields are filled and before the sum. The largest possible sum, 512 * 255 = 130560, is 377000
  // in octal and fits the six digits.
  b.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : b) sum += c;
  put_octal(b, 148, 7, sum);
  b[155] = ' ';
  return b;
}

}  // namespace

// The size is whatever the caller claims and is not checked against data, which lets raw() members
// carry a header that disagrees with what follows.
std::string TarBuilder::header_block(const std::string& name, char type, std::size_t size, const std::string& link,
                                     bool gnu_magic, const std::string& prefix) {
  return header(name, type, size, link, 0644, gnu_magic, prefix);
}

std::string TarBuilder::tar_bytes() const {
  std::string out;
  for (const auto& m : members_) {
    if (m.raw) {
      out += m.content;
      continue;
    }
    out += header(m.name, m.type, m.content.size(), m.link, m.mode);
    out += padded(m.content);
  }
  // Two zero blocks mark the end of a tar archive.
  out.append(1024, '\0');
  return out;
}

std::string TarBuilder::gz_bytes() const {
  std::string tar = tar_bytes();
  z_stream z{};
  // Adding 16 to the window bits selects a gzip wrapper instead of a zlib one. The stream must be
  // initialised before deflateBound() can size the buffer, which is large enough for a single
  // Z_FINISH call to complete.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, tar.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(tar.data());
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void TarBuilder::write_gz(const fs::path& path) const { write_file(path, gz_bytes()); }

namespace {

std::string launcher_script(const fs::path& marker, std::string_view version) {
  std::string script = "#!/bin/sh\n";
  // The quotes allow spaces in the marker path. Without a marker the script does nothing and exits
  // with 0.
  if (!marker.empty()) script += "echo " + std::string(version) + " > '" + marker.string() + "'\n";
  return script;
}

void write_launcher(const fs::path& exe_path, const fs::path& marker, std::string_view version) {
  write_file(exe_path, launcher_script(marker, version));
  // write_file() creates a plain file, so the owner's execute bit has to be added before the
  // script can be spawned.
  fs::permissions(exe_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace

fs::path make_bundle(const fs::path& parent, std::string_view name, std::string_view exe, std::string_view version,
                     const fs::path& marker) {
  fs::path bundle = parent / name;
  write_launcher(bundle / "Contents" / "MacOS" / exe, marker, version);
  write_file(bundle / "Contents" / "Info.txt", version);
  return bundle;
}

TarBuilder bundle_archive(std::string_view name, std::string_view exe, std::string_view version,
                          const fs::path& marker) {
  std::string root(name);
  TarBuilder t;
  t.dir(root + "/").dir(root + "/Contents/").dir(root + "/Contents/MacOS/");
  t.file(root + "/Contents/MacOS/" + std::string(exe), launcher_script(marker, version), 0755);
  t.file(root + "/Contents/Info.txt", std::string(version));
  return t;
}

std::string bundle_marker_text(std::string_view version, std::string_view platform) {
  // An empty platform means the one this build reports; naming another makes a bundle for a
  // different system.
  const std::string on = platform.empty() ? app_updater::platform_key() : std::string(platform);
  return R"({"identifier": "com.kivotovli.kivo", "version": ")" + std::string(version) + R"(", "platform": ")" + on +
         R"("})";
}

fs::path make_linux_bundle(const fs::path& parent, std::string_view name, std::string_view exe,
                           std::string_view version, const fs::path& marker) {
  fs::path bundle = parent / name;
  write_launcher(bundle / "bin" / exe, marker, version);
  write_file(bundle / "kivo-bundle.json", bundle_marker_text(version));
  write_file(bundle / "share" / "version.txt", version);
  return bundle;
}

TarBuilder linux_bundle_archive(std::string_view name, std::string_view exe, std::string_view version,
                                const fs::path& marker, std::string_view platform) {
  std::string root(name);
  TarBuilder t;
  t.dir(root + "/").dir(root + "/bin/").dir(root + "/share/");
  t.file(root + "/bin/" + std::string(exe), launcher_script(marker, version), 0755);
  t.file(root + "/kivo-bundle.json", bundle_marker_text(version, platform));
  t.file(root + "/share/version.txt", std::string(version));
  return t;
}

support::Status<> PosixLauncher::open_url(std::string_view url, bool) {
  record("open_url " + std::string(url));
  return support::Done{};
}

namespace {

support::Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_store{program};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken once argv_store is complete, as growing it later could move the strings and
  // leave them dangling.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return support::fail(std::strerror(rc));
  return pid;
}

}  // namespace

support::Result<platform::ProcessOutcome> PosixLauncher::run_and_wait(const std::string& program,
                                                                      const std::vector<std::string>& args) {
  std::string line = "run " + program;
  for (const auto& a : args) line += " " + a;
  // Logged before the spawn, so an attempt that fails still shows up in calls().
  record(line);
  auto pid = spawn(program, args);
  if (!pid) return support::fail(pid.error());
  int status = 0;
  if (waitpid(*pid, &status, 0) < 0) return support::fail("waitpid failed");
  // A child ended by a signal has no exit code and is reported as -1.
  return platform::ProcessOutcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
}

// Logs the program without its arguments. The waitpid call blocks until the child exits, so a
// marker file written by a launcher script is there when this returns; the exit status is dropped.
support::Status<> PosixLauncher::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  record("spawn " + program);
  if (fail_spawn) return support::fail("spawn refused");
  auto pid = spawn(program, args);
  if (!pid) return support::fail(pid.error());
  // Reap it so the test process keeps no zombie; the caller does not wait.
  waitpid(*pid, nullptr, 0);
  return support::Done{};
}

support::Status<> PosixLauncher::copy_tree(const std::string& from, const std::string& to) {
  record("copy_tree " + from + " " + to);
  if (fail_copy) return support::fail("copy refused");
  return platform::Launcher::copy_tree(from, to);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<std::string> PosixLauncher::calls() const {
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

void PosixLauncher::record(std::string call) {
  std::lock_guard<std::mutex> g(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace kivo::test
