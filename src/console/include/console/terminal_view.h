#pragma once
// Draws the console's screen on the user's display: only the rows that
// changed, at most about sixty frames a second; and carries the console's
// redirected output to standard output in whole lines or more, holding what
// waits where a signal that ends the run writes it out first.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/terminal.h"

namespace qwk::console {

class TerminalView final : public ConsoleDevice {
 public:
  TerminalView(platform::Terminal& terminal, platform::Clock& clock);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // The model to draw; set once, before the first operation.
  void attach(Console& console);

  void bell() override;
  void writeStream(std::string_view bytes) override;
  bool takesAhead() const override { return true; }
  void writeStreamAhead(std::string_view bytes) override;
  void confirmAhead() override;
  void withdrawAhead() override;
  void changed() override;

  // Draw what changed now, and hand over pending stream output (before a
  // wait, before a report). The first frame waits for this (or finish()):
  // changes before it draw nothing.
  void refresh();
  // The last frame: colours reset, the cursor shown at the console's cursor.
  void finish();
  // Only the pending stream output handed over, which asks for no memory:
  // for an end of the run that has none.
  void handOverStream();
  // Lines shown below the screen where the display has rows to spare for
  // them (platform::Display::showBelowScreen); false where it has not, or
  // nothing is drawn.
  bool showBelowScreen(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qwk::console
