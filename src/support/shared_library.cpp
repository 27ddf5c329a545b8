/*
 * Wraps one dlopen handle: open fills it, find looks names up through it, and close clears it,
 * after which every lookup fails.
 */
#include "support/shared_library.hpp"

#include <dlfcn.h>

namespace kivo::support {

SharedLibrary SharedLibrary::open(const char* file, std::string_view feature, std::string* error) {
  SharedLibrary lib;
  lib.file_ = file;
  lib.feature_ = std::string(feature);
  // RTLD_NOW binds undefined functions here, so an unresolved one fails the open instead of a
  // later call.
  lib.handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle_ && error) {
    const char* why = ::dlerror();
    *error = lib.feature_ + ": cannot load " + file + (why ? std::string(" (") + why + ")" : std::string());
  }
  return lib;
}

void* SharedLibrary::find(const char* name, std::string* error) const {
  void* symbol = handle_ ? ::dlsym(handle_, name) : nullptr;
  if (!symbol && error) *error = feature_ + ": " + name + " is missing from " + file_;
  return symbol;
}

void SharedLibrary::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace kivo::support
