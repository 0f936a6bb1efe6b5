#pragma once
// The checks made before anything is drawn.

#include "failure/fatal.h"
#include "platform/platform.h"

namespace qwk::failure {

enum class StartUpVerdict {
  proceed,
  endSilently,  // a system too old to say anything on (version 1)
  tooOld,       // before 2.10: reported by its text alone
};

StartUpVerdict checkSystemVersion(platform::SystemVersion version);

// Writes the report of a start-up failure, before the console exists.
void reportStartUpFailure(platform::Terminal& terminal, StartUpFailure failure);

}  // namespace qwk::failure
