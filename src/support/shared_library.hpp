#pragma once
// A system library opened when a feature first needs it rather than when the program starts, so
// a start-up that never uses the feature does not map and relocate it and everything it pulls in.
#include <string>
#include <string_view>

namespace kivo::support {

class SharedLibrary {
 public:
  // Opens `file` (a soname, searched as the dynamic linker searches). Empty when it cannot be
  // opened; *error then says why, prefixed with `feature` ("SDL audio: cannot load …").
  static SharedLibrary open(const char* file, std::string_view feature, std::string* error);

  explicit operator bool() const { return handle_ != nullptr; }

  // Points `out` at the entry point `name`; false (and *error says which) when it is missing.
  template <class Fn>
  bool resolve(const char* name, Fn& out, std::string* error) const {
    out = reinterpret_cast<Fn>(find(name, error));
    return out != nullptr;
  }

  // Closes a library whose entry points turned out wrong. One that loaded is kept for the life of
  // the process instead: its own threads may still run its code.
  void close();

 private:
  void* find(const char* name, std::string* error) const;

  void* handle_ = nullptr;
  std::string file_;
  std::string feature_;
};

}  // namespace kivo::support
