// The POSIX side of page mappings.
#if !defined(_WIN32)

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "utils/platform/pages.hpp"

namespace korvel::platform {

namespace {

// The size of a transparent huge page on x86-64.
constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

PageMapping map_pages(size_t size) {
  size = (size + kLargePage - 1) / kLargePage * kLargePage;
  // Over-allocate by one large page and trim both ends, so the mapping is
  // aligned to a large page and can be backed by them.
  const size_t span = size + kLargePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<char*>(raw);
  auto addr = reinterpret_cast<uintptr_t>(base);
  char* aligned = base + ((kLargePage - addr % kLargePage) % kLargePage);
  if (aligned > base) ::munmap(base, static_cast<size_t>(aligned - base));
  char* end = aligned + size;
  if (base + span > end) ::munmap(end, static_cast<size_t>(base + span - end));
#if defined(MADV_HUGEPAGE)
  // Only advice: without large pages the mapping works the same.
  ::madvise(aligned, size, MADV_HUGEPAGE);
#endif
  return PageMapping{aligned, size};
}

void unmap_pages(PageMapping mapping) {
  if (mapping.data != nullptr) ::munmap(mapping.data, mapping.size);
}

}  // namespace korvel::platform

#endif
