#include "end_of_run.h"

#include "failure/error_line.h"
#include "failure/messages.h"

#include <string>

namespace qwk::driver {

namespace messages = failure::messages;

namespace {

// The prompt of the key wait, where the cursor stands.
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

}  // namespace

void RunEnding::fail(std::uint8_t errorNumber, CodeLocation location, std::string detail) {
  if (firstFailure_ == 0) firstFailure_ = errorNumber;
  location_ = location;
  writeReport(*console_, errorNumber, location);
  if (detail.empty()) detail = std::string(messages::errorText(errorNumber));
  details_.push_back(failure::failureLine(detail, errorNumber));
}

int RunEnding::end() {
  // A file that cannot be closed is reported at the same location; the
  // rest are closed all the same.
  for (;;) {
    try {
      host_->closeOpen();
      break;
    } catch (const failure::FatalError& error) {
      fail(error.errorNumber, location_, error.detail);
    }
  }
  // After a failure on an interactive console; and after any run in a
  // console window of the program's own, which would otherwise close before
  // anything could be read.
  if (interactive_ && (firstFailure_ != 0 || platform_->terminal().consoleOwnedAlone())) waitForKey();
  view_->finish();
  platform_->settings().putBack();
  // Once the terminal is as it was: one line for each report, saying which
  // file and why.
  for (const auto& line : details_) platform_->writeError(line);
  return firstFailure_;
}

void RunEnding::waitForKey() {
  auto& terminal = platform_->terminal();
  console_->directOutput("\r\n");
  console_->directOutput(kKeyPrompt);
  view_->refresh();
  terminal.discardTypeahead();
  terminal.pause();
  terminal.discardTypeahead();
  // The screen drawn whole again whenever the window's size changes meanwhile.
  terminal.readKey([this] { view_->refresh(); });
  console_->directOutput("\r\n");
}

}  // namespace qwk::driver
