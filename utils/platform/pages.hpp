#pragma once
// Memory mapped straight from the system for a large buffer that one thread
// reuses, outside the allocator: freed, it goes back to the system at once
// instead of staying in the allocator's arena of whichever pool thread held
// it. Where the system has large pages the mapping asks for them: faulting
// in a fresh buffer 4 KB at a time costs more than reading a file into it.

#include <cstddef>

namespace korvel::platform {

struct PageMapping {
  char* data = nullptr;
  size_t size = 0;
};

// Zero-filled memory of at least `size` bytes. Throws std::bad_alloc when
// the system refuses.
PageMapping map_pages(size_t size);

// Returns a mapping from `map_pages`; an empty one is fine.
void unmap_pages(PageMapping mapping);

}  // namespace korvel::platform
