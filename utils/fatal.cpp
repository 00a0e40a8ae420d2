/*
 * Reports a programming error as one flushed line on stderr, then ends through `std::_Exit`, which
 * runs no destructors or `atexit` handlers.
 */
#include "utils/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvel {

void fatal_error(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(kFatalExitCode);
}

}  // namespace korvel
