#pragma once
// The error of a wait that ran out of time.

#include <string>

#include "utils/error.hpp"

namespace korvel {

class [[nodiscard]] DeadlineElapsed : public ErrorBase<DeadlineElapsed> {
 public:
  std::string display() const override { return "deadline has elapsed"; }
  std::string debug(bool) const override { return "Elapsed(())"; }
};

}  // namespace korvel
