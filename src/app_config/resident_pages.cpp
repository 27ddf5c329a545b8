#include "app_config/resident_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kivo::app_config {

void release_resident_pages(std::string_view bytes) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  std::uintptr_t last = (begin + bytes.size()) & ~(page - 1);
  if (last <= first) return;
  // MADV_DONTNEED rather than MADV_COLD: only unmapping the pages takes them out of this
  // process's footprint; they stay in the page cache for the next read. A failure only means the
  // pages stay resident.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace kivo::app_config
