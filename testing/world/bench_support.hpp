#pragma once
// Measuring helpers both world benchmarks share.

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace korvel::testing {

// User and system time, as getrusage counts it for `who`: this process
// (RUSAGE_SELF), the calling thread (RUSAGE_THREAD) or the waited-for
// children (RUSAGE_CHILDREN).
inline double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// The machine's 1, 5 and 15 minute load, to tell a busy run from a slow one.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Of a non-empty set of figures.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
inline double minimum(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
inline double maximum(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}
// The figure at or above `share` of the others (0.9: the 90th percentile,
// nearest rank).
inline double percentile(std::vector<double> v, double share) {
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

}  // namespace korvel::testing
