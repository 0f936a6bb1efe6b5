/*
 * Builds the lines for standard error; the failure form goes through the plain one, which adds the
 * name and newline.
 */
#include "failure/error_line.h"

namespace qwk::failure {

std::string errorLine(std::string_view text) {
  std::string line(kProgramName);
  line += ": ";
  line += text;
  line += '\n';
  return line;
}

std::string failureLine(std::string_view detail, std::uint8_t errorNumber) {
  std::string text(detail);
  // "Disk full" with 61 becomes "qwkassign: Disk full [error 61]".
  text += " [error " + std::to_string(errorNumber) + "]";
  return errorLine(text);
}

}  // namespace qwk::failure
