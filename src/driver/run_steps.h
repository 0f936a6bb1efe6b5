#pragma once
// The driver's steps. Each has its own fixed location in the fatal report,
// so that a report tells the sysop which step failed and reads the same on
// every run, and the words standard error uses for a failure of it that
// names no file.

#include <string_view>

#include "fatal_report.h"

namespace qwk::driver {

struct DriverStep {
  CodeLocation location;
  std::string_view doing;  // "... while <doing>"
};

// The segment of the driver's code unit, which every location shares.
inline constexpr std::uint16_t kDriverSegment = 0x1B3E;

// The start-up's words, which the opening and the closing of the host files
// share: a failure of theirs that names no file (memory ran out, say) reads
// "while starting" on standard error, at whichever end of the run it struck.
inline constexpr std::string_view kStartingWords = "starting";

inline constexpr DriverStep kDrawBanner{{kDriverSegment, 0x0024}, "drawing the banner"};
inline constexpr DriverStep kSetProgressColours{{kDriverSegment, 0x0033}, "setting the colours"};
inline constexpr DriverStep kOpenGroupFile{{kDriverSegment, 0x0052}, kStartingWords};
inline constexpr DriverStep kOpenDatabaseFile{{kDriverSegment, 0x0071}, kStartingWords};
inline constexpr DriverStep kRenumberAll{{kDriverSegment, 0x00A6}, "numbering"};
inline constexpr DriverStep kAssignMissing{{kDriverSegment, 0x00B2}, "numbering"};
inline constexpr DriverStep kShowClosing{{kDriverSegment, 0x00B7}, "showing the closing message"};
inline constexpr DriverStep kCloseDatabaseFile{{kDriverSegment, 0x00C3}, kStartingWords};
inline constexpr DriverStep kCloseGroupFile{{kDriverSegment, 0x00CF}, kStartingWords};
// Before the driver's first step.
inline constexpr DriverStep kStartUp{{kDriverSegment, 0x0000}, kStartingWords};

}  // namespace qwk::driver
