/*
 * Sorts the system version into a verdict and writes a start-up failure's text to standard output.
 */
#include "failure/start_up.h"

#include "failure/report.h"

namespace qwk::failure {

StartUpVerdict checkSystemVersion(platform::SystemVersion version) {
  // Tested first, since version 1 is below 2.10 as well.
  if (version.major < 2) return StartUpVerdict::endSilently;
  if (version.packed() < 0x020A) return StartUpVerdict::tooOld;
  return StartUpVerdict::proceed;
}

void reportStartUpFailure(platform::Terminal& terminal, StartUpFailure failure) {
  terminal.writeStdout(reportText(failure));
}

}  // namespace qwk::failure
