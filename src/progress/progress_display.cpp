#include "progress/progress_display.h"

#include "console/clock_text.h"
#include "progress/maker_lines.h"

namespace qwk::progress {

using namespace console;  // the console's operations and text builders

namespace {

using namespace console::colour;

constexpr std::int16_t kClockColumn = 68;  // the date and time, right of the title
constexpr std::int16_t kFieldPadding = 5;  // blanks either side of a contact field
constexpr std::size_t kLabelWidth = 11;    // an address's label, padded
constexpr std::int16_t kRuleLength = 77;   // the line under the banner
constexpr std::int16_t kLightShade = 176;  // code page 437's light shade
constexpr std::int16_t kSingleLine = 196;  // and its horizontal single line
// Blanks after a progress line, over what a longer line before it left.
constexpr std::string_view kTrailingBlanks = "                    ";
static_assert(kTrailingBlanks.size() == 20);

void line(Console& console, std::string_view text) {
  console.printText(text);
  console.endLine();
}

void contactField(Console& console, std::string_view field) {
  console.printSpaces(kFieldPadding);
  console.printText(field);
  console.printSpaces(kFieldPadding);
  console.printText(charText(kLightShade));
}

Text padded(std::string_view label, std::size_t width) {
  Text text(label);
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

void drawBanner(Console& console, platform::Clock& clock) {
  // Read once, so that the date and the time shown are of the same moment.
  const platform::LocalTime now = clock.now();
  console.clearScreen();
  console.setCursor(1, 1);
  console.setColours(kYellow, kBlack);
  line(console, kTitle);
  console.setCursor(1, kClockColumn);
  console.setColours(kCyan, kBlack);
  line(console, dateText(now));
  console.setColours(kYellow, kBlack);
  line(console, kUnderline);
  console.setCursor(2, kClockColumn);
  console.setColours(kCyan, kBlack);
  line(console, timeText(now));

  console.setColours(kMagenta, kBlack);
  line(console, "");
  line(console, maker::kNotice);
  line(console, "");

  console.setColours(kWhite, kLightBlue);
  contactField(console, maker::kBarName);
  contactField(console, maker::kBarFirst);
  contactField(console, maker::kBarSecond);
  console.endLine();

  console.setColours(kMagenta, kBlack);
  line(console, "");
  for (const auto& address : maker::kAddresses)
    line(console, padded(address.label, kLabelWidth) + "- " + Text(address.address));

  console.setColours(kLightRed, kBlack);
  line(console, repeatChar(kRuleLength, charText(kSingleLine)));
}

namespace {

[[gnu::always_inline]] inline LineItems outcomeLine(const numbering::NumberingOutcome& outcome) {
  using Kind = numbering::NumberingOutcome::Kind;
  static constexpr GlyphText kAssign = kAssignWord;
  static constexpr GlyphText kZeroTail = kZeroMessageTail;
  static constexpr GlyphText kNumberHead = kNumberMessageHead;
  static constexpr GlyphText kKeep = kKeepWord;
  static constexpr GlyphText kKept = kKeepTail;
  static constexpr GlyphText kBlanks = kTrailingBlanks;
  const std::string_view name = outcome.displayName.view();
  switch (outcome.kind) {
    case Kind::zeroed: return LineItems(kAssign, name, kZeroTail);
    case Kind::numbered:
      return LineItems(kAssign, name, kNumberHead, LineItems::Integer{outcome.number}, kBlanks);
    case Kind::kept: break;
  }
  return LineItems(kKeep, name, kKept, kBlanks);
}

}  // namespace

void showOutcomeAhead(Console& console, const numbering::NumberingOutcome& outcome) {
  // Only the log has a line to print ahead.
  if (console.printsAhead()) console.printLineAhead(outcomeLine(outcome));
}

void showOutcome(Console& console, const numbering::NumberingOutcome& outcome) {
  // The move to the progress row is the line's change: after a pause in
  // the walk, that is where the next frame comes, so a run ended then
  // leaves the shell going on at the start of the progress row. The line
  // itself is drawn with the next change, or logged whole.
  console.setCursor(kProgressRow, 1);
  if (!console.confirmLineAhead()) console.printLine(outcomeLine(outcome));
}

void showClosing(Console& console) {
  console.setColours(kRed, kBlack);
  line(console, "");
  line(console, "");
  line(console, kClosing);
  console.setColours(kLightGrey, kBlack);
}

}  // namespace qwk::progress
