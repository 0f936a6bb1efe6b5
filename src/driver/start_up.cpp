/*
 * Sorts the system's version into a verdict and writes the report for one that is too old.
 */
#include "start_up.h"

#include "report.h"

namespace qwk::driver {

StartUpVerdict checkSystemVersion(platform::SystemVersion version) {
  // Must come first: version 1 is also below 2.10 and would otherwise get the report.
  if (version.major < 2) return StartUpVerdict::endSilently;
  if (version.packed() < 0x020A) return StartUpVerdict::tooOld;
  return StartUpVerdict::proceed;
}

void reportOldSystem(platform::Terminal& terminal) { terminal.writeStdout(oldSystemReportText()); }

}  // namespace qwk::driver
