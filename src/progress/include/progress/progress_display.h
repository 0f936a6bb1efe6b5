#pragma once
// What the user sees of a normal run: the banner at the top of a cleared
// screen, the progress line on row 14 rewritten for every member database,
// and the closing message.

#include "console/console.h"
#include "numbering/outcome.h"
#include "platform/clock.h"

namespace qwk::progress {

using console::Console;

inline constexpr std::string_view kTitle = "Norv QWK Assignment Utility 1.00d2";
inline constexpr std::string_view kUnderline = "==================================";
inline constexpr std::string_view kAssignWord = "Assigning ";
inline constexpr std::string_view kZeroMessageTail = " to QWK number 0.";
inline constexpr std::string_view kNumberMessageHead = " to QWK number";
inline constexpr std::string_view kKeepWord = "Keeping ";
inline constexpr std::string_view kKeepTail = " unchanged.";
inline constexpr std::string_view kClosing = ".... All Done.";

inline constexpr int kProgressRow = 14;

void drawBanner(Console& console, platform::Clock& clock);
// An outcome's line put into the log ahead of what it tells of (a number
// written), so that a signal ending the run in between still logs it; the
// next showOutcome, of the same outcome, confirms it and shows the rest, and
// a failure's report before then takes it back. The screen shows nothing
// ahead.
void showOutcomeAhead(Console& console, const numbering::NumberingOutcome& outcome);
void showOutcome(Console& console, const numbering::NumberingOutcome& outcome);
void showClosing(Console& console);

}  // namespace qwk::progress
