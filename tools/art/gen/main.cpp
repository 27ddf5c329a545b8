// kivo_art_gen: draws the character's sprite sheets, face atlas, head table, face masks and previews.
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "outputs.hpp"

namespace {

// Threads for the CPUs this process may actually use (a build job may be pinned to a few).
unsigned usable_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int usage() {
  std::fprintf(stderr,
               "usage: kivo_art_gen sheets <skin> <dir> [clip...]\n"
               "       kivo_art_gen faces <file.webp>\n"
               "       kivo_art_gen data <dir>\n"
               "       kivo_art_gen preview <dir>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return usage();
  // Sheets are encoded one after another in large buffers; keeping freed memory in the heap instead of
  // returning it to the system saves the kernel re-faulting every page for every sheet.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  try {
    const std::string& cmd = args[0];
    if (cmd == "sheets" && args.size() >= 3) {
      const std::vector<std::string> clips(args.begin() + 3, args.end());
      kivo::art::write_sheets(args[1], args[2], clips, usable_cpus());
    } else if (cmd == "faces") {
      kivo::art::write_face_atlas(args[1]);
    } else if (cmd == "data") {
      kivo::art::write_head_data(args[1]);
    } else if (cmd == "preview") {
      kivo::art::write_preview(args[1]);
    } else {
      return usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kivo_art_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
