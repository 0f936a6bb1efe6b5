#include "driver/run.h"

#include <new>
#include <optional>

#include "console/console.h"
#include "progress/progress_display.h"
#include "console/terminal_view.h"
#include "call_sites.h"
#include "options.h"
#include "end_of_run.h"
#include "failure/fatal.h"
#include "failure/messages.h"
#include "listing/listing.h"
#include "start_up.h"
#include "numbering/host_records.h"
#include "numbering/passes.h"
#include "platform/preview_files.h"
#include "recordfile/record_file.h"

namespace qwk::driver {

namespace {

constexpr std::string_view kGroupFileName = "dbgroup.cfg";
constexpr std::string_view kDatabaseFileName = "database.cfg";

// The exit status of a command line the program does not understand.
constexpr int kBadOptionStatus = 2;

// The driver's steps, each remembered as the active call while it runs.
class Form1 {
 public:
  template <typename Step>
  void call(CodeLocation location, Step&& step) {
    active_ = location;
    step();
  }
  CodeLocation active() const { return active_; }

 private:
  CodeLocation active_ = kStartUp;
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

namespace {

// The words for a failure that names no file: the step that was under way.
std::string whileDoing(CodeLocation step, std::uint8_t errorNumber) {
  std::string_view doing = "starting";
  if (step.offset == kDrawBanner.offset) doing = "drawing the banner";
  else if (step.offset == kSetProgressColours.offset) doing = "setting the colours";
  else if (step.offset == kShowClosing.offset) doing = "showing the closing message";
  else if (step.offset == kRenumberAll.offset || step.offset == kAssignMissing.offset)
    doing = "numbering";
  std::string text(failure::MessageCatalogue::errorText(errorNumber));
  return text + " while " + std::string(doing);
}

// What a preview saw: the outcomes the real run would have had.
struct PreviewCounts {
  long numbered = 0;
  long kept = 0;
  long zeroed = 0;
};

// The run itself, from the version check to the end of the run. `form1`
// tells which step was under way if memory runs out on the way.
int runSteps(platform::Platform& platform, const Options& options, Form1& form1,
             PreviewCounts& counts, platform::PreviewFileSystem* preview) {
  auto& terminal = platform.terminal();
  switch (checkSystemVersion(platform.version())) {
    case StartUpVerdict::endSilently: return 1;
    case StartUpVerdict::tooOld:
      reportOldSystem(terminal);
      return 1;
    case StartUpVerdict::proceed: break;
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
  RunEnding ending(console, view, platform,
                   terminal.stdinIsConsole() && !start.stdoutRedirected);

  // Owned by the driver until its closing steps; whatever is still open
  // then is closed by the end of the run.
  platform::FileSystem& files = preview ? *preview : platform.files();
  recordfile::RecordFile groupFile(files);
  recordfile::RecordFile databaseFile(files);
  try {
    form1.call(kDrawBanner, [&] { progress::drawBanner(console, platform.clock()); });
    // The banner shows at once, even when a long scan follows.
    view.refresh();
    form1.call(kSetProgressColours, [&] { console.setColours(15, 0); });
    form1.call(kOpenGroupFile,
               [&] { groupFile.open(kGroupFileName, numbering::kGroupRecordLength); });
    form1.call(kOpenDatabaseFile,
               [&] { databaseFile.open(kDatabaseFileName, numbering::kDatabaseRecordLength); });
    auto show = [&](const numbering::NumberingOutcome& outcome) {
      switch (outcome.kind) {
        case numbering::NumberingOutcome::Kind::numbered: ++counts.numbered; break;
        case numbering::NumberingOutcome::Kind::kept: ++counts.kept; break;
        case numbering::NumberingOutcome::Kind::zeroed: ++counts.zeroed; break;
      }
      progress::showOutcome(console, outcome);
    };
    if (wantsRenumberAll(commandTail(options.rest)))
      form1.call(kRenumberAll, [&] { numbering::renumberAll(groupFile, databaseFile, show); });
    else
      form1.call(kAssignMissing, [&] { numbering::assignMissing(groupFile, databaseFile, show); });
    // The numbers reach the disk before the closing message says all is
    // done. The DOS closing put them there; the flush is that part of the
    // closing, and a failure of it is reported at the closing's step.
    form1.call(kCloseDatabaseFile, [&] { databaseFile.flush(); });
    form1.call(kShowClosing, [&] { progress::showClosing(console); });
    form1.call(kCloseDatabaseFile, [&] { databaseFile.close(); });
    form1.call(kCloseGroupFile, [&] { groupFile.close(); });
  } catch (const failure::FatalError& error) {
    ending.fail(error.errorNumber, form1.active(),
                error.detail.empty() ? whileDoing(form1.active(), error.errorNumber) : error.detail);
  } catch (const std::bad_alloc&) {
    ending.fail(failure::kOutOfMemory, form1.active(),
                whileDoing(form1.active(), failure::kOutOfMemory));
  }
  return ending.end();
}

// An argument shown back in a message: no byte of it may act as a control
// on the terminal.
std::string printable(std::string_view text) {
  std::string shown;
  for (char c : text) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return shown;
}

std::string plural(long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The preview's last line, on every path: that nothing was written, and
// what the real run would have done.
std::string previewLine(const PreviewCounts& counts, const platform::PreviewFileSystem& preview) {
  std::string line = "Preview only, nothing was written: a real run would number " +
                     plural(counts.numbered, "database", "databases") + ", keep " +
                     std::to_string(counts.kept) + " and give 0 to " +
                     std::to_string(counts.zeroed);
  std::string created;
  for (const auto& path : preview.wouldCreate()) {
    auto slash = path.find_last_of("/\\");
    created += (created.empty() ? "" : " and ") +
               printable(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  if (!created.empty()) line += ", and would create " + created + " empty";
  return line + ".\r\n";
}

}  // namespace

std::string_view outOfMemoryAtStartUp(std::span<char, 80> buffer) noexcept {
  return reportInto(buffer, failure::kOutOfMemory, kStartUp);
}

int run(platform::Platform& platform, const std::vector<std::string>& arguments) {
  const Options options = parseOptions(arguments);
  switch (options.action) {
    case Action::help: platform.terminal().writeText(usageText()); return 0;
    case Action::version: platform.terminal().writeText(versionText()); return 0;
    case Action::badOption:
      platform.writeError("qwkassign: unknown option '" + printable(options.badOption) +
                          "'; qwkassign --help lists the options\n");
      return kBadOptionStatus;
    case Action::list: {
      // Nothing drawn and nothing written: the report goes out as it is made.
      auto& terminal = platform.terminal();
      return listing::listHost(
          platform.files(), [&](std::string_view text) { terminal.writeText(text); },
          [&](std::string_view text) { platform.writeError(text); },
          listing::ListOptions{terminal.textIsUtf8()});
    }
    case Action::number: break;
  }

  std::optional<platform::PreviewFileSystem> preview;
  if (options.dryRun) preview.emplace(platform.files());
  Form1 form1;
  PreviewCounts counts;
  int status;
  try {
    status = runSteps(platform, options, form1, counts, preview ? &*preview : nullptr);
  } catch (const std::bad_alloc&) {
    // Memory ran out where the run cannot report through the console (while
    // it is set up, or while it ends). The record files were closed on the
    // way out; the terminal is handed back and the report written as it
    // stands, from a buffer that needs no memory.
    platform.settings().putBack();
    char buffer[80];
    platform.terminal().writeStdout(
        reportInto(buffer, failure::kOutOfMemory, form1.active()));
    return failure::kOutOfMemory;
  }
  if (preview) platform.terminal().writeText(previewLine(counts, *preview));
  return status;
}

}  // namespace qwk::driver
