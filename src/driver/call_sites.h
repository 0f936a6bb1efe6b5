#pragma once
// Where each of the driver's calls stands in its code unit, FORM1: the
// location a fatal report names when a failure strikes during that call.
// The values are fixed, so a report reads the same on every run.

#include "report.h"

namespace qwk::driver {

inline constexpr std::uint16_t kForm1Segment = 0x1B3E;

inline constexpr CodeLocation kDrawBanner{kForm1Segment, 0x0024};
inline constexpr CodeLocation kSetProgressColours{kForm1Segment, 0x0033};
inline constexpr CodeLocation kOpenGroupFile{kForm1Segment, 0x0052};
inline constexpr CodeLocation kOpenDatabaseFile{kForm1Segment, 0x0071};
inline constexpr CodeLocation kRenumberAll{kForm1Segment, 0x00A6};
inline constexpr CodeLocation kAssignMissing{kForm1Segment, 0x00B2};
inline constexpr CodeLocation kShowClosing{kForm1Segment, 0x00B7};
inline constexpr CodeLocation kCloseDatabaseFile{kForm1Segment, 0x00C3};
inline constexpr CodeLocation kCloseGroupFile{kForm1Segment, 0x00CF};
// Start-up, before the driver's first call.
inline constexpr CodeLocation kStartUp{kForm1Segment, 0x0000};

}  // namespace qwk::driver
