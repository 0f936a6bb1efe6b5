#pragma once
// The banner's date and time texts, made from one reading of the wall clock.

#include "console/console.h"
#include "platform/clock.h"

namespace qwk::console {

// MM-DD-YYYY.
Text dateText(const platform::LocalTime& time);
// HH:MM:SS to the nearest second. The carry of the rounding is not wrapped
// at midnight: the last half second of a day reads 24:00:00.
Text timeText(const platform::LocalTime& time);

}  // namespace qwk::console
