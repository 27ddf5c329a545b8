// kivo_sound_gen <dir> <name>...: writes <dir>/<name>.wav for each named clip.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "recipes.hpp"
#include "wav.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kivo_sound_gen <dir> <name>...\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path dir = argv[1];
  std::error_code ec;
  // An error here is not reported at once; it surfaces when the file below cannot be opened. An
  // existing directory is no error.
  fs::create_directories(dir, ec);
  for (int a = 2; a < argc; ++a) {
    // Clips are made one at a time in argument order, so those before an unknown name are already
    // on disk when the program stops.
    const kivo::sounds::Recipe* r = kivo::sounds::find_recipe(argv[a]);
    if (r == nullptr) {
      std::fprintf(stderr, "kivo_sound_gen: no recipe for clip \"%s\"\n", argv[a]);
      return 1;
    }
    const auto bytes = kivo::sounds::encode_wav(r->make(kivo::sounds::samples_for_ms(r->ms)));
    const fs::path target = dir / (std::string(r->name) + ".wav");
    // The bytes go to a neighbouring file first, so a failed write leaves any earlier clip under
    // the target name untouched.
    const fs::path tmp = target.string() + ".tmp";
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the one check below covers open, write and flush.
    f.close();
    if (!f) {
      std::fprintf(stderr, "kivo_sound_gen: cannot write %s\n", tmp.c_str());
      return 1;
    }
    fs::rename(tmp, target, ec);
    if (ec) {
      std::fprintf(stderr, "kivo_sound_gen: cannot write %s: %s\n", target.c_str(), ec.message().c_str());
      return 1;
    }
  }
  return 0;
}
