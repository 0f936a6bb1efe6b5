/*
 * Formats a failure and its location into a fixed 80-character buffer, piece by piece, and passes
 * the result to the console.
 */
#include "fatal_report.h"

#include "failure/messages.h"

namespace qwk::driver {

namespace messages = failure::messages;

std::string_view reportInto(std::span<char, 80> buffer, std::uint8_t errorNumber,
                            CodeLocation location) noexcept {
  std::size_t used = 0;
  // Characters that no longer fit are dropped, so an overlong message costs the report its end,
  // not memory beyond the buffer.
  auto append = [&](std::string_view piece) {
    for (char c : piece)
      if (used < buffer.size()) buffer[used++] = c;
  };
  auto appendHex4 = [&](std::uint16_t value) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    // The highest four bits go first, so 0x0024 is written as 0024 with its leading zeros.
    for (int shift = 12; shift >= 0; shift -= 4) append(kDigits.substr((value >> shift) & 0xF, 1));
  };
  append("\r\n");
  append(messages::errorText(errorNumber));
  append(messages::kIn);
  append(messages::kModule);
  append(kUnitNameField);
  append(messages::kAtAddress);
  appendHex4(location.segment);
  append(":");
  appendHex4(location.offset);
  append("\r\n");
  // Not NUL-terminated, and valid only as long as the caller's buffer.
  return {buffer.data(), used};
}

void writeFatalReport(console::Console& console, std::uint8_t errorNumber, CodeLocation location) {
  char buffer[80];
  console.directOutput(reportInto(buffer, errorNumber, location));
}

}  // namespace qwk::driver
