#include "host_services.h"

#include <ctime>

namespace qwk::platform {

LocalTime HostClock::now() {
  timespec stamp{};
  ::clock_gettime(CLOCK_REALTIME, &stamp);
  std::tm local{};
  ::localtime_r(&stamp.tv_sec, &local);
  LocalTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hours = local.tm_hour;
  time.minutes = local.tm_min;
  // A leap second (tm_sec 60) is shown as the last second of its minute.
  time.seconds = local.tm_sec < 60 ? local.tm_sec : 59;
  time.hundredths = static_cast<int>(stamp.tv_nsec / 10'000'000);
  return time;
}

std::int64_t HostClock::monotonicMilliseconds() {
  timespec stamp{};
  ::clock_gettime(CLOCK_MONOTONIC, &stamp);
  return static_cast<std::int64_t>(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1'000'000;
}

}  // namespace qwk::platform
