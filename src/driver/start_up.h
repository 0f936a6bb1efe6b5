#pragma once
// The checks made before anything is drawn.

#include "platform/platform.h"

namespace qwk::driver {

enum class StartUpVerdict {
  proceed,
  endSilently,  // a system too old to say anything on (version 1)
  tooOld,       // before 2.10: reported by its text alone
};

StartUpVerdict checkSystemVersion(platform::SystemVersion version);

// Writes the report of a system too old, before the console exists.
void reportOldSystem(platform::Terminal& terminal);

}  // namespace qwk::driver
