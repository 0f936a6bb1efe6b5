/*
 * Builds the texts that tell of a failed run and sends the run-time one to the console. Both forms
 * of reportText put a line break before and after their message, and writeReport hands the form
 * with an error number and a code location to directOutput.
 */
#include "failure/report.h"

#include <array>

#include "failure/messages.h"

namespace qwk::failure {

namespace {

console::Text hex4(std::uint16_t value) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  console::Text text(4, '0');
  // Fills from the last place back, so 0x1A2F gives F, 2, A, 1 and a small value keeps its leading
  // zeros.
  for (int i = 3; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

}  // namespace

console::Text reportText(std::uint8_t errorNumber, CodeLocation location) {
  console::Text text = "\r\n";
  text += MessageCatalogue::errorText(errorNumber);
  text += MessageCatalogue::kIn;
  text += MessageCatalogue::kModule;
  text += kUnitNameField;
  text += MessageCatalogue::kAtAddress;
  text += hex4(location.segment) + ":" + hex4(location.offset);
  text += "\r\n";
  return text;
}

console::Text reportText(StartUpFailure failure) {
  console::Text text = "\r\n";
  text += failure == StartUpFailure::oldSystem ? MessageCatalogue::kRequiresDos
                                               : MessageCatalogue::kOutOfMemory;
  text += "\r\n";
  return text;
}

void writeReport(console::Console& console, std::uint8_t errorNumber, CodeLocation location) {
  console.directOutput(reportText(errorNumber, location));
}

}  // namespace qwk::failure
