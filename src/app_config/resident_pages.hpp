#pragma once
// Giving the pages of a read-only file mapping back to the kernel once they have been read.
#include <string_view>

namespace kivo::app_config {

// Drops the whole pages inside `bytes` from this process's memory (the partial pages at either
// end stay). `bytes` must lie in a read-only mapping of a file: the next read faults the same
// bytes in from the file. On anonymous or written memory this would lose data.
void release_resident_pages(std::string_view bytes);

}  // namespace kivo::app_config
