#pragma once
// How a run of the adaptive downloader (adaptive_download.hpp) is tuned, in
// a header light enough for the records that carry it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace korvel {

class HttpEngine;

// The most bytes of a file whose task gives no size: no game or loader
// library comes near it, and no server fills the disk.
inline constexpr uint64_t kUnsizedDownloadCap = 256ull << 20;

struct AdaptiveDownloadOptions {
  std::chrono::milliseconds connect_timeout{4000};
  // The longest wait for the next body chunk.
  std::chrono::milliseconds chunk_timeout{4000};
  // Transfers that receive nothing at all (no head either) for this long fail
  // as time-outs; the chunk wait above normally comes first.
  std::chrono::milliseconds stall_timeout{30'000};
  // Transfers that stay below 1 KiB a second for this long fail as
  // time-outs, so a trickle that beats the chunk wait still ends.
  std::chrono::milliseconds low_speed_time{60'000};
  // A fixed number of transfers instead of the adaptive limit (benchmarks).
  std::optional<size_t> fixed_concurrency;
  // An HTTP engine of its own instead of the process-wide one (benchmarks:
  // a run on fresh connections).
  std::shared_ptr<HttpEngine> engine;
  // Attempts of one file whose length or SHA-1 differs from the task's before
  // the run fails.
  int mismatch_attempts = 3;
  // Attempts of one file that end on the low-speed limit before the run
  // fails: a server trickling one file holds the install no longer.
  int slow_attempts = 3;
  // The cap of a file whose task gives no size.
  uint64_t unsized_cap = kUnsizedDownloadCap;
};

}  // namespace korvel
