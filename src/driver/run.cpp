#include "driver/run.h"

#include <new>

#include "console/console.h"
#include "console/progress_display.h"
#include "console/terminal_view.h"
#include "driver/call_sites.h"
#include "failure/end_of_run.h"
#include "failure/fatal.h"
#include "failure/start_up.h"
#include "numbering/host_records.h"
#include "numbering/passes.h"
#include "recordfile/record_file.h"

namespace qwk::driver {

namespace {

constexpr std::string_view kGroupFileName = "dbgroup.cfg";
constexpr std::string_view kDatabaseFileName = "database.cfg";

// The driver's steps, each remembered as the active call while it runs.
class Form1 {
 public:
  template <typename Step>
  void call(failure::CodeLocation location, Step&& step) {
    active_ = location;
    step();
  }
  failure::CodeLocation active() const { return active_; }

 private:
  failure::CodeLocation active_ = kStartUp;
};

}  // namespace

std::string commandTail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const auto& argument : arguments) {
    if (&argument != &arguments.front()) joined += ' ';
    joined += argument;
  }
  std::string tail;
  std::size_t i = joined.find_first_not_of(' ');
  for (; i < joined.size(); ++i) {
    char c = joined[i];
    if (c == '\0' || c == '\r') break;
    tail += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return tail;
}

bool wantsRenumberAll(std::string_view commandTail) {
  return commandTail.find("/N") != std::string_view::npos;
}

int run(platform::Platform& platform, const std::vector<std::string>& arguments) {
  auto& terminal = platform.terminal();
  switch (failure::checkSystemVersion(platform.version())) {
    case failure::StartUpVerdict::endSilently: return 1;
    case failure::StartUpVerdict::tooOld:
      failure::reportStartUpFailure(terminal, failure::StartUpFailure::oldSystem);
      return 1;
    case failure::StartUpVerdict::proceed: break;
  }
  platform.settings().takeOver();

  console::TerminalView view(terminal, platform.clock());
  console::ConsoleStart start;
  auto geometry = terminal.geometry();
  start.columns = geometry.columns;
  start.rows = geometry.rows;
  // A terminal that cannot be drawn on (TERM=dumb, no terminfo entry with
  // cursor addressing) gets the plain lines of a redirected run instead.
  start.stdoutRedirected = !terminal.stdoutIsConsole() || terminal.display() == nullptr;
  console::Console console(start, view);
  view.attach(console);
  failure::RunEnding ending(console, view, platform,
                            !terminal.stdinIsConsole() || start.stdoutRedirected);

  // Owned by the driver until its closing steps; whatever is still open
  // then is closed by the end of the run.
  recordfile::RecordFile groupFile(platform.files());
  recordfile::RecordFile databaseFile(platform.files());
  Form1 form1;
  try {
    form1.call(kDrawBanner, [&] { console::drawBanner(console, platform.clock()); });
    // The banner shows at once, even when a long scan follows.
    view.refresh();
    form1.call(kSetProgressColours, [&] { console.setColours(15, 0); });
    form1.call(kOpenGroupFile,
               [&] { groupFile.open(kGroupFileName, numbering::kGroupRecordLength); });
    form1.call(kOpenDatabaseFile,
               [&] { databaseFile.open(kDatabaseFileName, numbering::kDatabaseRecordLength); });
    auto show = [&](const numbering::NumberingOutcome& outcome) {
      console::showOutcome(console, outcome);
    };
    if (wantsRenumberAll(commandTail(arguments)))
      form1.call(kRenumberAll, [&] { numbering::renumberAll(groupFile, databaseFile, show); });
    else
      form1.call(kAssignMissing, [&] { numbering::assignMissing(groupFile, databaseFile, show); });
    form1.call(kShowClosing, [&] { console::showClosing(console); });
    form1.call(kCloseDatabaseFile, [&] { databaseFile.close(); });
    form1.call(kCloseGroupFile, [&] { groupFile.close(); });
  } catch (const failure::FatalError& error) {
    ending.fail(error.errorNumber, form1.active());
  } catch (const std::bad_alloc&) {
    ending.fail(failure::kOutOfMemory, form1.active());
  }
  return ending.end();
}

}  // namespace qwk::driver
