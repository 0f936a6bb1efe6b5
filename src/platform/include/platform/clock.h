#pragma once
// The wall clock for the banner and a monotonic clock for pacing the drawing.

#include <cstdint>

namespace qwk::platform {

struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
  virtual std::int64_t monotonicMilliseconds() = 0;
};

}  // namespace qwk::platform
