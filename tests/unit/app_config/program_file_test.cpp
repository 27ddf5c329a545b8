// Which file a hook line or the autostart entry must start: the kivo-tovli beside the running
// executable, else that executable itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_config/program_file.hpp"

namespace kivo::app_config {
namespace {

namespace fs = std::filesystem;

// A scratch bin folder that lives as long as the object. The process id separates test programs
// and the counter separates folders within one, so a test can hold two at once.
struct Folder {
  Folder() {
    static int n = 0;
    dir = fs::temp_directory_path() / ("kivo-program-file-" + std::to_string(::getpid()) + "-" + std::to_string(n++)) / "bin";
    fs::create_directories(dir);
  }
  ~Folder() {
    std::error_code ec;
    // Removes the parent, since bin sits inside the uniquely named folder. The error code form
    // keeps the destructor from throwing.
    fs::remove_all(dir.parent_path(), ec);
  }
  fs::path file(const std::string& name, fs::perms perms) const {
    std::ofstream(dir / name) << "#!/bin/sh\n";
    fs::permissions(dir / name, perms);
    return dir / name;
  }
  fs::path dir;
};

constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
// Has no execute bit, which is all that sets it apart from a file that may be started.
constexpr auto kPlain = fs::perms::owner_read | fs::perms::owner_write;

TEST(ProgramFile, TheKivoTovliBesideTheExecutableElseTheExecutable) {
  struct Row {
    const char* what;
    bool launcher;  // an executable kivo-tovli in the folder
    const char* running;
    bool beside;  // the answer is the kivo-tovli beside it
  } rows[] = {
      {"the desktop program of a bundle or a build", true, "kivo-tovli-desktop", true},
      {"kivo-tovli itself", true, "kivo-tovli", true},
      {"a file replaced while it runs", true, "kivo-tovli (deleted)", true},
      {"a program with no kivo-tovli beside it", false, "kivo-tovli-desktop", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Folder folder;
    // Only kivo-tovli is ever created. The desktop program and the "(deleted)" name, which Linux
    // appends to the link of a running file that was replaced, exist just as paths, so the answer
    // must not depend on the running path being there.
    if (row.launcher) folder.file("kivo-tovli", kExecutable);
    const fs::path running = folder.dir / row.running;
    EXPECT_EQ(user_program_beside(running), row.beside ? folder.dir / "kivo-tovli" : running);
  }
}

// Two things with the right name that cannot be started: a file without execute permission, and a
// directory. Directories normally carry execute bits, so a check of the bits alone would accept
// the second. In both cases the running path comes back unchanged.
TEST(ProgramFile, OnlyAnExecutableFileCountsAsTheProgram) {
  Folder plain;
  plain.file("kivo-tovli", kPlain);
  EXPECT_EQ(user_program_beside(plain.dir / "kivo-tovli-desktop"), plain.dir / "kivo-tovli-desktop");
  Folder folder;
  fs::create_directory(folder.dir / "kivo-tovli");
  EXPECT_EQ(user_program_beside(folder.dir / "kivo-tovli-desktop"), folder.dir / "kivo-tovli-desktop");
}

}  // namespace
}  // namespace kivo::app_config
