#pragma once
// The wall clock in local time and the monotonic clock on Windows.

#include "platform/clock.h"

namespace qwk::platform {

class Win32Clock final : public Clock {
 public:
  LocalTime now() override;
  std::int64_t monotonicMilliseconds() override;
};

}  // namespace qwk::platform
