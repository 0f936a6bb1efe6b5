#include "progress/progress_display.h"

#include "console/clock_text.h"
#include "progress/maker_lines.h"

namespace qwk::progress {

using namespace console;  // the console's operations and text builders

namespace {

void line(Console& console, std::string_view text) {
  console.printText(text);
  console.endLine();
}

void contactField(Console& console, std::string_view field) {
  console.printSpaces(5);
  console.printText(field);
  console.printSpaces(5);
  console.printText(charText(176));
}

Text padded(std::string_view label, std::size_t width) {
  Text text(label);
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

void drawBanner(Console& console, platform::Clock& clock) {
  console.clearScreen();
  console.setCursor(1, 1);
  console.setColours(14, 0);
  line(console, kTitle);
  console.setCursor(1, 68);
  console.setColours(3, 0);
  line(console, dateText(clock.now()));
  console.setColours(14, 0);
  line(console, kUnderline);
  console.setCursor(2, 68);
  console.setColours(3, 0);
  line(console, timeText(clock.now()));

  console.setColours(5, 0);
  line(console, "");
  line(console, maker::kNotice);
  line(console, "");

  console.setColours(15, 9);
  contactField(console, maker::kBarName);
  contactField(console, maker::kBarFirst);
  contactField(console, maker::kBarSecond);
  console.endLine();

  console.setColours(5, 0);
  line(console, "");
  for (const auto& address : maker::kAddresses)
    line(console, padded(address.label, 11) + "- " + Text(address.address));

  console.setColours(12, 0);
  line(console, repeatChar(77, charText(196)));
}

void showOutcome(Console& console, const numbering::NumberingOutcome& outcome) {
  using Kind = numbering::NumberingOutcome::Kind;
  console.setCursor(kProgressRow, 1);
  switch (outcome.kind) {
    case Kind::zeroed:
      console.printText(kAssignWord);
      console.printText(outcome.displayName);
      console.printText(kZeroMessageTail);
      break;
    case Kind::numbered:
      console.printText(kAssignWord);
      console.printText(outcome.displayName);
      console.printText(kNumberMessageHead);
      console.printInteger(outcome.number);
      console.printText(blankText(20));
      break;
    case Kind::kept:
      console.printText(kKeepWord);
      console.printText(outcome.displayName);
      console.printText(kKeepTail);
      console.printText(blankText(20));
      break;
  }
  console.endLine();
}

void showClosing(Console& console) {
  console.setColours(4, 0);
  line(console, "");
  line(console, "");
  line(console, kClosing);
  console.setColours(7, 0);
}

}  // namespace qwk::progress
