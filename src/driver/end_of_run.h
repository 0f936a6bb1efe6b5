#pragma once
// The common end of every run, normal or after a failure: the record files
// closed, the key wait after a failure on an interactive terminal, the
// console and the process settings put back.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/terminal_view.h"
#include "numbering/host_files.h"
#include "fatal_report.h"
#include "platform/platform.h"

namespace qwk::driver {

class RunEnding {
 public:
  // `interactive`: both standard input and standard output are the console
  // the screen is drawn on, and a person can see it, so there is somebody
  // to wait for.
  // `host`: the run's files, whatever of them is still open closed at the end.
  RunEnding(console::Console& console, console::TerminalView& view, platform::Platform& platform,
            numbering::HostFiles& host, bool interactive)
      : console_(&console),
        view_(&view),
        platform_(&platform),
        host_(&host),
        interactive_(interactive) {}

  // Reports a failure at the given driver call: the report where the
  // console's cursor stands, made without asking for memory; and a line for
  // standard error once the run has ended and the terminal is as it was:
  // `detail`, or when there is none the report's text, followed by " while "
  // and `doing` when that is given. Without memory for the line, the report
  // stands alone.
  void fail(std::uint8_t errorNumber, CodeLocation location, std::string_view detail = {},
            std::string_view doing = {});

  // Ends the run and gives its exit status: 0 after a normal run, else the
  // error number of the first report. Memory running out while the run
  // ends is a failure at `location`, where the run stands. The report of
  // the status is shown whatever memory is left: when the screen cannot be
  // drawn, it is written as text once the terminal is as it was. `notes`
  // are the lines the caller writes once the run has ended (the preview's
  // last line, the files created): in a console window of the program's
  // own, which closes as the program ends, they are shown before the key
  // wait with the lines of the reports, so that they can be read.
  using Notes = std::function<std::vector<std::string>()>;
  int end(CodeLocation location, const Notes& notes = {});

 private:
  void showBeforeClosing(const Notes& notes);
  void waitForKey();

  console::Console* console_;
  console::TerminalView* view_;
  platform::Platform* platform_;
  numbering::HostFiles* host_;
  bool interactive_;
  std::uint8_t firstFailure_ = 0;  // 0 until a failure is reported
  CodeLocation firstLocation_{};
  CodeLocation location_{};           // the last report's
  std::vector<std::string> details_;  // the lines for standard error
};

}  // namespace qwk::driver
