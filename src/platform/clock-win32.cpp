/*
 * The wall clock comes from GetLocalTime, already in local time; the monotonic one counts
 * milliseconds since system start, so setting the clock does not move it.
 */
#include "host_services.h"

#include <windows.h>

namespace qwk::platform {

LocalTime HostClock::now() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  LocalTime time;
  time.year = local.wYear;
  time.month = local.wMonth;
  time.day = local.wDay;
  time.hours = local.wHour;
  time.minutes = local.wMinute;
  time.seconds = local.wSecond < 60 ? local.wSecond : 59;
  // Cut, not rounded: 999 ms gives 99, never 100.
  time.hundredths = local.wMilliseconds / 10;
  return time;
}

std::int64_t HostClock::monotonicMilliseconds() {
  return static_cast<std::int64_t>(::GetTickCount64());
}

}  // namespace qwk::platform
