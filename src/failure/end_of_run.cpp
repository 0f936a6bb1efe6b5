#include "failure/end_of_run.h"

#include "failure/messages.h"
#include "recordfile/record_file.h"

namespace qwk::failure {

void RunEnding::fail(std::uint8_t errorNumber, CodeLocation location) {
  if (firstFailure_ == 0) firstFailure_ = errorNumber;
  failureCode_ = errorNumber;
  location_ = location;
  writeReport(*console_, errorNumber, location);
}

int RunEnding::end() {
  // A file that cannot be closed is reported at the same location; the
  // rest are closed all the same.
  for (;;) {
    try {
      recordfile::RecordFile::closeAll();
      break;
    } catch (const FatalError& error) {
      fail(error.errorNumber, location_);
    }
  }
  if (failureCode_ != 0 && !stdinRedirected_ && !console_->stdoutRedirected()) waitForKey();
  view_->finish();
  platform_->settings().putBack();
  return firstFailure_;
}

void RunEnding::waitForKey() {
  auto& terminal = platform_->terminal();
  console_->directOutput("\r\n");
  console_->directOutput(MessageCatalogue::kHitAnyKey);
  view_->refresh();
  terminal.discardTypeahead();
  terminal.pause();
  terminal.discardTypeahead();
  terminal.readKey();
  console_->directOutput("\r\n");
}

}  // namespace qwk::failure
