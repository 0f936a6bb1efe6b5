#include "driver/run.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#include "console/console.h"
#include "progress/progress_display.h"
#include "console/terminal_view.h"
#include "run_steps.h"
#include "created_files.h"
#include "options.h"
#include "preview_files.h"
#include "database_tally.h"
#include "host_streams.h"
#include "end_of_run.h"
#include "last_resort.h"
#include "failure/error_line.h"
#include "failure/fatal.h"
#include "journal/journal_text.h"
#include "journal/run_journal.h"
#include "listing/listing.h"
#include "numbering/host_files.h"
#include "numbering/host_records.h"
#include "numbering/passes.h"
#include "recordfile/record_file.h"
#include "undo_run.h"

namespace qwk::driver {

namespace {

using numbering::kDatabaseFileName;
using numbering::kGroupFileName;

// The exit status of a command line the program does not understand.
constexpr int kBadOptionStatus = 2;
// The exit status when the text of --help, --version or --list could not be
// written whole to standard output: the number of "Device I/O error", so
// that an empty or cut-off text never passes for success. A reader that has
// gone is no such failure.
constexpr int kOutputFailedStatus = failure::kDeviceIoError;

// The step under way, which a failure is reported at.
class ActiveStep {
 public:
  template <typename Work>
  void call(const DriverStep& step, Work&& work) {
    active_ = step;
    work();
  }
  const DriverStep& active() const { return active_; }

 private:
  DriverStep active_ = kStartUp;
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

// What the run did to the databases: how many outcomes it showed and, for a
// preview, each database by what the real run would leave it with.
struct RunCounts {
  long outcomes = 0;
  std::optional<DatabaseTally> tally;
};

// Where a run stands, for an end without memory: the step under way, what
// it did, and its view while it has one.
struct RunInProgress {
  platform::Platform& platform;
  const ActiveStep& steps;
  const RunCounts& counts;
  console::TerminalView* view = nullptr;
};

// The run itself, from taking over the terminal to the end of the run.
// `steps` tells which step was under way if memory runs out on the way.
// `preview` is the preview's file system, when `files` is it.
// `notes`: what the lines after the run will say. A real run keeps its
// journal where the platform has a place for it; `cannotUndo` is given the
// line that says it cannot be undone, when it cannot, before the notes are
// made.
int runSteps(RunInProgress& progress, const Options& options, ActiveStep& steps, RunCounts& counts,
             platform::FileSystem& files, PreviewFileSystem* preview, const RunEnding::Notes& notes,
             std::string& cannotUndo) {
  platform::Platform& platform = progress.platform;
  auto& terminal = platform.terminal();
  platform.settings().takeOver();

  console::TerminalView view(terminal, platform.clock());
  // The view is the run's for as long as it lives.
  struct ViewInProgress {
    RunInProgress& run;
    ~ViewInProgress() { run.view = nullptr; }
  } viewInProgress{progress};
  progress.view = &view;
  console::ConsoleStart start;
  // A terminal that cannot be drawn on (TERM=dumb, no terminfo entry with
  // cursor addressing) gets the plain lines of a redirected run instead.
  start.stdoutRedirected = !terminal.stdoutIsConsole() || terminal.display() == nullptr;
  console::Console console(start, view);
  view.attach(console);
  // Owned by the driver until its closing steps; whatever is still open
  // then is closed by the end of the run.
  numbering::HostFiles host(files);
  RunEnding ending(console, view, platform, host,
                   terminal.stdinIsConsole() && !start.stdoutRedirected && terminal.consoleSeen());
  const bool renumber = wantsRenumberAll(commandTail(options.rest));
  std::optional<journal::RunJournal> journal;
  if (!preview && platform.stateFiles() != nullptr)
    journal.emplace(*platform.stateFiles(), platform.clock(),
                    renumber ? journal::kRenumberMode : journal::kDefaultMode, host);
  numbering::WriteJournal* keeper = journal ? &*journal : nullptr;
  // A failure's report, and its line with the detail `detailOf` makes; one
  // that names no file is told by the step that was under way. Without
  // memory for the detail, the report is made all the same.
  auto failed = [&](const failure::FatalError& error, auto detailOf) {
    std::string detail;
    try {
      detail = detailOf();
    } catch (const std::bad_alloc&) {}
    ending.fail(error.errorNumber, steps.active().location, detail, steps.active().doing);
  };
  try {
    steps.call(kDrawBanner, [&] { progress::drawBanner(console, platform.clock()); });
    // The banner shows at once, even when a long scan follows.
    view.refresh();
    steps.call(kSetProgressColours,
               [&] { console.setColours(console::colour::kWhite, console::colour::kBlack); });
    // Both names are found before either file is opened, from one reading
    // of the directory: a name that leads to several entries stops the run
    // before a missing group file is created. Each failure is reported at
    // its own file's opening.
    using numbering::HostFile;
    std::vector<platform::NameMatches> listed;
    recordfile::FoundName groupName;
    recordfile::FoundName databaseName;
    steps.call(kOpenGroupFile, [&] {
      listed = host.listBoth();
      groupName = host.find(HostFile::groups, listed);
    });
    steps.call(kOpenDatabaseFile, [&] { databaseName = host.find(HostFile::databases, listed); });
    numbering::HostFiles::nameMissingLikeFound(groupName, databaseName);
    steps.call(kOpenGroupFile, [&] { host.open(HostFile::groups, groupName); });
    // Another run of the program on the board stops this one before it reads
    // or writes a record.
    steps.call(kOpenDatabaseFile, [&] {
      host.open(HostFile::databases, databaseName);
      host.databases().guardBoard(preview ? platform::BoardUse::shared : platform::BoardUse::alone);
    });
    auto show = [&](const numbering::NumberingOutcome& outcome) {
      ++counts.outcomes;
      if (counts.tally) counts.tally->note(outcome);
      progress::showOutcome(console, outcome);
    };
    // On DOS each line of the log was out before the next number was
    // written; a log held back in blocks holds a number's line before its
    // write, and a signal that ends the run writes out what is held. The
    // screen has nothing to show ahead.
    numbering::AheadOfWrite ahead;
    if (console.printsAhead())
      ahead = [&](const numbering::NumberingOutcome& outcome) {
        progress::showOutcomeAhead(console, outcome);
      };
    if (renumber)
      steps.call(kRenumberAll, [&] { numbering::renumberAll(host, show, ahead, keeper); });
    else steps.call(kAssignMissing, [&] { numbering::assignMissing(host, show, ahead, keeper); });
    // The numbers reach the disk before the closing message says all is
    // done. The DOS closing put them there; the flush is that part of the
    // closing, and a failure of it is reported at the closing's step. The
    // journal goes first, so that no number on the disk lacks its entry.
    steps.call(kCloseDatabaseFile, [&] {
      if (journal) journal->finish();
      host.databases().flush();
    });
    steps.call(kShowClosing, [&] { progress::showClosing(console); });
    steps.call(kCloseDatabaseFile, [&] { host.databases().close(); });
    steps.call(kCloseGroupFile, [&] { host.groups().close(); });
  } catch (const recordfile::ReplacedWhileWritten& replaced) {
    // A preview wrote nothing: the file is one the real run would write to.
    failed(replaced,
           [&] { return preview ? PreviewFileSystem::detailOf(replaced) : replaced.detail; });
  } catch (const recordfile::HeldByReaders& held) {
    // Only previews and listings take the board's guard shared.
    failed(held, [&] {
      return held.path + ": a preview or a listing of this board is under way (" +
             std::string(failure::kProgramName) +
             " --dry-run or --list); run the program again once it has ended";
    });
  } catch (const failure::FatalError& error) {
    failed(error, [&] { return error.detail; });
  } catch (const std::bad_alloc&) {
    // Most of a preview's memory is what it pretended to write: given back,
    // it leaves room for the report, its line and the preview's last line.
    if (preview) preview->forgetWrites();
    ending.fail(failure::kOutOfMemory, steps.active().location, {}, steps.active().doing);
  }
  if (journal) cannotUndo = journal->lostLine();
  return ending.end(steps.active().location, notes);
}

// The length of the well-formed UTF-8 sequence of two or more bytes that
// `text` begins with (no overlong form, no surrogate, nothing above
// U+10FFFF), or 1.
std::size_t utf8Length(std::string_view text) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  std::size_t length = byte(0) >= 0xF0 ? 4 : byte(0) >= 0xE0 ? 3 : byte(0) >= 0xC0 ? 2 : 1;
  if (length == 1 || byte(0) > 0xF4 || length > text.size()) return 1;
  char32_t code = byte(0) & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 1;
    code = (code << 6) | (byte(k) & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 1;
  return length;
}

// An argument shown back in a message: no byte of it may act as a control
// on the terminal. C0 controls, DEL and C1 controls (raw, as a terminal of
// eight-bit controls reads them, or encoded in UTF-8) show as '?'; any other
// character of well-formed UTF-8 stays, so a pasted dash shows as typed.
std::string printable(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = utf8Length(text.substr(i));
    if (length > 1) {
      // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
      bool c1 = length == 2 && text[i] == '\xC2' && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      shown += c1 ? std::string_view("?") : text.substr(i, length);
      i += length;
      continue;
    }
    auto byte = static_cast<unsigned char>(text[i++]);
    bool control = byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
    shown += control ? '?' : static_cast<char>(byte);
  }
  return shown;
}

std::string plural(long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The last part of a path, as a message shows it.
std::string fileName(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return printable(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// What a real run that created a host file says of it once it has ended: an
// empty host file is why nothing was numbered (unless the board filled it
// meanwhile).
std::string createdLine(std::string_view path, const RunCounts& counts) {
  const std::string name = fileName(path);
  std::string line = name + " was not found here, so an empty one was made";
  if (counts.outcomes == 0)
    line += platform::sameNameButForCase(name, kGroupFileName)
                ? "; with no groups, nothing was numbered"
                : "; with no databases, nothing was numbered";
  return failure::errorLine(line);
}

// The preview's last line, on every path: that nothing was written, and
// what the real run would have done. A creation a full disk may stop is not
// promised: the line says what may stop it.
std::string previewLine(const DatabaseTally& tally, const PreviewFileSystem& preview) {
  std::string line = "Preview only, nothing was written: a real run would number " +
                     plural(tally.numbered(), "database", "databases") + ", keep " +
                     std::to_string(tally.kept()) + " and give 0 to " +
                     std::to_string(tally.zeroed());
  std::string sure;
  std::string unsure;
  for (const auto& path : preview.wouldCreate()) {
    std::string& names = preview.roomUncertain(path) ? unsure : sure;
    names += (names.empty() ? "" : " and ") + fileName(path);
  }
  if (!sure.empty()) line += ", and would create " + sure + " empty";
  if (!unsure.empty())
    line += std::string(sure.empty() ? ", and would" : " and") + " try to create " + unsure +
            " empty, which a full disk may stop";
  return line + ".\r\n";
}

// The same without the files it would create and without allocating, for
// when memory has run out.
std::string_view previewLineInto(std::span<char, 160> buffer, const DatabaseTally& tally) noexcept {
  int length = std::snprintf(buffer.data(), buffer.size(),
                             "Preview only, nothing was written: a real run would number %ld %s, "
                             "keep %ld and give 0 to %ld.\r\n",
                             tally.numbered(), tally.numbered() == 1 ? "database" : "databases",
                             tally.kept(), tally.zeroed());
  if (length < 0) return {};
  return {buffer.data(), std::min(static_cast<std::size_t>(length), buffer.size() - 1)};
}

// Memory ran out where the run cannot report through its own ending: what
// waits for the log handed over, the terminal handed back, and the report
// and a preview's last line written as they stand, from buffers that need
// no memory.
int endWithoutMemory(const RunInProgress& run) {
  if (run.view != nullptr) run.view->handOverStream();
  run.platform.settings().putBack();
  char buffer[80];
  run.platform.terminal().writeStdout(
      reportInto(buffer, failure::kOutOfMemory, run.steps.active().location));
  if (run.counts.tally) {
    char line[160];
    run.platform.terminal().writeStdout(previewLineInto(line, *run.counts.tally));
  }
  return failure::kOutOfMemory;
}

void endRunAsLastResort(void* run) { endWithoutMemory(*static_cast<const RunInProgress*>(run)); }

}  // namespace

std::unique_ptr<platform::FileSystem> previewView(platform::FileSystem& files) {
  return std::make_unique<PreviewFileSystem>(files);
}

std::string_view outOfMemoryAtStartUp(std::span<char, 80> buffer) noexcept {
  return reportInto(buffer, failure::kOutOfMemory, kStartUp.location);
}

int run(platform::Platform& platform, const std::vector<std::string>& arguments) {
  const Options options = parseOptions(arguments);
  auto& terminal = platform.terminal();
  // The text of an option, on standard output. A reader that has gone (a
  // `head` that read all it wanted) ends it quietly with the status it
  // would have had; a write that fails (a full disk, the file-size limit)
  // is said on standard error and in the status.
  auto ended = [&](platform::TextWritten written, int status, std::string_view what) {
    if (written != platform::TextWritten::failed) return status;
    std::string line = "standard output: cannot write " + std::string(what);
    if (std::string why = terminal.outputFailure(); !why.empty()) line += ": " + why;
    platform.writeError(failure::failureLine(line, failure::kDeviceIoError));
    return kOutputFailedStatus;
  };
  // A standard stream that leads into a host file: nothing is written, not
  // even the banner, and the line goes to the stream that is not the host's.
  auto intoHostFile = [&]() -> std::optional<int> {
    auto found = findStreamIntoHostFile(platform);
    if (!found) return std::nullopt;
    if (!found->errorIsHost) platform.writeError(found->line);
    else if (!found->outputIsHost) terminal.writeText(found->line);
    return failure::kPathFileAccessError;
  };
  switch (options.action) {
    case Action::help:
      return ended(terminal.writeText(usageText(platform::manualHint())), 0, "the usage text");
    case Action::version: return ended(terminal.writeText(versionText()), 0, "the version");
    case Action::badOption: {
      std::string line = "unknown option '" + printable(options.badOption) + "'; ";
      if (!options.meant.empty()) line += "did you mean " + options.meant + "? ";
      platform.writeError(failure::errorLine(line + std::string(failure::kProgramName) +
                                             " --help lists the options"));
      return kBadOptionStatus;
    }
    case Action::twoModes:
      platform.writeError(
          failure::errorLine("--list and " + options.together + " cannot be given together; " +
                             std::string(failure::kProgramName) + " --help lists the options"));
      return kBadOptionStatus;
    case Action::list: {
      if (auto refused = intoHostFile()) return *refused;
      // Nothing drawn and nothing written: the report goes out as it is made,
      // and stops at the first piece that cannot be written. Its findings,
      // and so its status, are whole whatever was shown.
      platform::TextWritten written = platform::TextWritten::whole;
      int status = listing::listHost(
          platform.files(), previewView,
          [&](std::string_view text) {
            if (written == platform::TextWritten::whole) written = terminal.writeText(text);
          },
          [&](std::string_view text) { platform.writeError(text); },
          listing::ListOptions{terminal.textIsUtf8(), wantsRenumberAll(commandTail(options.rest))});
      return ended(written, status, "the listing");
    }
    case Action::undo:
      if (auto refused = intoHostFile()) return *refused;
      return undoLastRun(platform, options.dryRun);
    case Action::number: break;
  }
  if (auto refused = intoHostFile()) return *refused;

  std::optional<PreviewFileSystem> preview;
  if (options.dryRun) preview.emplace(platform.files());
  CreatedFiles realFiles(platform.files());
  platform::FileSystem& files = preview ? static_cast<platform::FileSystem&>(*preview) : realFiles;
  ActiveStep steps;
  RunCounts counts;
  if (preview) counts.tally.emplace();
  RunInProgress progress{platform, steps, counts};
  const LastResortScope lastResort(endRunAsLastResort, &progress);
  std::string cannotUndo;
  // The lines written once the run has ended.
  auto notes = [&] {
    std::vector<std::string> lines;
    if (preview) lines.push_back(previewLine(*counts.tally, *preview));
    for (const auto& path : realFiles.created()) lines.push_back(createdLine(path, counts));
    if (!cannotUndo.empty()) lines.push_back(cannotUndo);
    return lines;
  };
  int status;
  try {
    status = runSteps(progress, options, steps, counts, files, preview ? &*preview : nullptr, notes,
                      cannotUndo);
  } catch (const std::bad_alloc&) {
    // While the run was set up, before it could report through the console
    // (its ending reports whatever comes later).
    if (preview) preview->forgetWrites();
    return endWithoutMemory(progress);
  }
  // The lines after the run. Without memory to make one, the preview's
  // line goes without the names of the files it would create and the
  // others are left out: the run itself has ended as its status says.
  bool previewLineWritten = false;
  try {
    if (preview) platform.terminal().writeText(previewLine(*counts.tally, *preview));
    previewLineWritten = true;
    for (const auto& path : realFiles.created()) platform.writeError(createdLine(path, counts));
    if (!cannotUndo.empty()) platform.writeError(cannotUndo);
    // The numbering went on without the log; the sysop is told, last of all.
    const std::string lost = platform.terminal().outputFailure();
    if (!lost.empty())
      platform.writeError(failure::errorLine(
          "the log on standard output is incomplete: writing it failed: " + lost));
  } catch (const std::bad_alloc&) {
    if (preview && !previewLineWritten) {
      char line[160];
      platform.terminal().writeText(previewLineInto(line, *counts.tally));
    }
  }
  return status;
}

}  // namespace qwk::driver
