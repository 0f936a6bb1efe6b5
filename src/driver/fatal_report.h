#pragma once
// The fatal report: the text of a failure and where in the driver it struck.

#include <cstdint>
#include <span>
#include <string_view>

#include "console/console.h"
#include "failure/fatal.h"

namespace qwk::driver {

// A point in the driver's code: the driver call that was active when a
// failure struck, as a segment and an offset.
struct CodeLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The driver's code unit, in its blank-padded 8-character field.
inline constexpr std::string_view kUnitNameField = "FORM1   ";

// CR LF, the message, " in module FORM1    at address SSSS:OOOO", CR LF,
// formatted into `buffer` without allocating, so that it can be made when no
// memory is left; gives the part of the buffer used.
std::string_view reportInto(std::span<char, 80> buffer, std::uint8_t errorNumber,
                            CodeLocation location) noexcept;

// Written where the console's cursor stands, or into redirected output;
// asks for no memory of its own.
void writeFatalReport(console::Console& console, std::uint8_t errorNumber, CodeLocation location);

}  // namespace qwk::driver
