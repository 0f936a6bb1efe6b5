#pragma once
// `qwkassign --undo`: takes back the last run on the board of the current
// directory by the run's journal (journal/), with the care of a run: the
// database file found as DOS finds it, a link in its place refused, the
// board's guard held alone, each record read afresh before its number is
// written, and the numbers flushed to the disk before the last line. It
// writes plain lines: one for each number put back, one on standard error
// for each record left as it is, and a summary. With `preview`, nothing is
// written and the lines say what would be put back.

#include "platform/platform.h"

namespace qwk::driver {

// 0 when every number the run changed is as before it, 1 when some were
// left as they are or there is no run to take back, or the error number of
// a failure.
int undoLastRun(platform::Platform& platform, bool preview);

}  // namespace qwk::driver
