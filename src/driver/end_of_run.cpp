#include "end_of_run.h"

#include "failure/error_line.h"
#include "failure/messages.h"

#include <new>
#include <string>

#include "text/cp437.h"

namespace qwk::driver {

namespace messages = failure::messages;

namespace {

// The prompt of the key wait, where the cursor stands.
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

}  // namespace

void RunEnding::fail(std::uint8_t errorNumber, CodeLocation location, std::string_view detail,
                     std::string_view doing) {
  if (firstFailure_ == 0) {
    firstFailure_ = errorNumber;
    firstLocation_ = location;
  }
  location_ = location;
  try {
    writeFatalReport(*console_, errorNumber, location);
  } catch (const std::bad_alloc&) {
    // The console holds it; only the frame that would show it found no
    // memory, and the end of the run makes up for that.
  }
  try {
    std::string text(detail.empty() ? messages::errorText(errorNumber) : detail);
    if (detail.empty() && !doing.empty()) text.append(" while ").append(doing);
    details_.push_back(failure::failureLine(text, errorNumber));
  } catch (const std::bad_alloc&) {}
}

int RunEnding::end(CodeLocation location, const Notes& notes) {
  if (firstFailure_ == 0) location_ = location;
  // A file that cannot be closed is reported at the same location; the
  // rest are closed all the same. A file is let go of however its closing
  // fails, so one attempt a file ends this; the bound only keeps a closing
  // that would not from holding the run for ever (the file is then let go
  // of when it is destroyed).
  constexpr int kAttempts = 3;  // one a host file, and the one that finds both closed
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    try {
      host_->closeOpen();
      break;
    } catch (const failure::FatalError& error) {
      fail(error.errorNumber, location_, error.detail);
    } catch (const std::bad_alloc&) {
      fail(failure::kOutOfMemory, location_);
    }
  }
  bool shown = true;
  try {
    // After a failure on an interactive console; and after any run in a
    // console window of the program's own, which would otherwise close
    // before anything could be read.
    const bool ownWindow = interactive_ && platform_->terminal().consoleOwnedAlone();
    if (interactive_ && (firstFailure_ != 0 || ownWindow)) {
      if (ownWindow) showBeforeClosing(notes);
      waitForKey();
    }
    view_->finish();
  } catch (const std::bad_alloc&) {
    // The last frame cannot be drawn. (Redirected output needs no memory
    // to go out.)
    if (firstFailure_ == 0) {
      firstFailure_ = failure::kOutOfMemory;
      firstLocation_ = location;
    }
    shown = false;
  }
  platform_->settings().putBack();
  if (firstFailure_ != 0 && !shown) {
    char buffer[80];
    platform_->terminal().writeStdout(reportInto(buffer, firstFailure_, firstLocation_));
  }
  // Once the terminal is as it was: one line for each report, saying which
  // file and why.
  for (const auto& line : details_) platform_->writeError(line);
  return firstFailure_;
}

// Below the screen where the window has the rows to spare; on the screen,
// under the report, where it has not. Showing them is no part of the run:
// when memory runs out for it, they come after the wait alone.
void RunEnding::showBeforeClosing(const Notes& notes) {
  try {
    std::string text;
    for (const auto& line : details_) text += line;
    if (notes)
      for (const auto& line : notes()) text += line;
    // Lines end in a LF alone here.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    if (text.empty() || view_->showBelowScreen(text)) return;
    console_->directOutput(text::cp437FromUtf8(text));
  } catch (const std::bad_alloc&) {}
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
