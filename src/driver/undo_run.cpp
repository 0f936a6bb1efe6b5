/*
 * Takes back a board's last run and turns the result into screen lines and an exit status. Control
 * runs in one line through undoLastRun: open and guard the database file, find the last run's
 * journal, check that it belongs to this board, then let journal::undoRun walk the entries and
 * call back for each record. Preview takes the same path over a substitute file system and without
 * a journal of its own. Failures raised as FatalError on the way meet in one handler, which
 * abandons the undo's journal and returns the error number.
 */
#include "undo_run.h"

#include <cctype>
#include <optional>
#include <string>

#include "failure/error_line.h"
#include "failure/fatal.h"
#include "failure/messages.h"
#include "journal/board_journals.h"
#include "journal/run_journal.h"
#include "journal/undo.h"
#include "numbering/host_files.h"
#include "preview_files.h"
#include "text/cp437.h"

namespace qwk::driver {

namespace {

// The status when some records were left as they are, or there was no run
// to take back.
constexpr int kSomethingLeft = 1;

// The default mode gives the bare program name; another mode follows it after a space.
std::string commandOf(std::string_view mode) {
  if (mode == journal::kDefaultMode) return "qwkassign";
  return "qwkassign " + std::string(mode);
}

// A record and its name as the screen shows it.
std::string recordText(const journal::UndoneRecord& undone, bool utf8) {
  std::string text = "record " + std::to_string(undone.record);
  // A record that is not whole is shown by number alone, as in "record 12", without a name.
  if (undone.kind == journal::UndoneRecord::Kind::notWhole) return text;
  text += " (";
  for (char c : undone.name.view()) {
    // Where char is signed, codes from 128 up are negative: -126 must become 130 before the code
    // page lookup.
    auto code = static_cast<std::uint8_t>(c);
    if (utf8) text += text::cp437Utf8(code);
    else text += text::cp437Ascii(code);
  }
  return text + ")";
}

std::string numbers(long count) {
  return std::to_string(count) + (count == 1 ? " number" : " numbers");
}

}  // namespace

int undoLastRun(platform::Platform& platform, bool preview) {
  auto& terminal = platform.terminal();
  const bool utf8 = terminal.textIsUtf8();
  // Declared ahead of host, so that it outlives the host files opened through it.
  std::optional<PreviewFileSystem> previewFiles;
  if (preview) previewFiles.emplace(platform.files());
  platform::FileSystem& files =
      previewFiles ? static_cast<platform::FileSystem&>(*previewFiles) : platform.files();
  platform::StateFiles* state = platform.stateFiles();
  // Every use comes before undoJournal is made, so these refusals leave no journal of an undo
  // behind.
  auto nothingToUndo = [&](const std::string& why) {
    platform.writeError(
        failure::errorLine("no run to undo on this board: " + why + "; nothing was written"));
    return kSomethingLeft;
  };

  numbering::HostFiles host(files);
  // Outside the try block, so that the handler can still abandon it. It stays empty in a preview,
  // and each later use tests for that.
  std::optional<journal::RunJournal> undoJournal;
  try {
    using numbering::HostFile;
    recordfile::FoundName name = host.find(HostFile::databases);
    if (name.lookup == recordfile::FoundName::Lookup::missing)
      failure::raiseFatal(failure::kFileNotFound,
                          name.given + ": not found here: run the undo in the board's directory");
    host.open(HostFile::databases, name);
    // A preview shares the board, while a real undo must hold it alone before it looks up the last
    // run.
    host.databases().guardBoard(preview ? platform::BoardUse::shared : platform::BoardUse::alone);
    // This test must precede the uses of state below, which dereference it.
    if (state == nullptr) return nothingToUndo("this system keeps no journals");
    std::optional<platform::BoardDirectory> board = state->currentDirectory();
    if (!board) return nothingToUndo("this directory cannot be told apart from others");
    journal::LastRun last = journal::lastRun(*state, board->identity);
    if (state->location().empty())
      return nothingToUndo("there is no state directory to find its journal in (" +
                           state->whyNoLocation() + ")");
    if (last.found == journal::LastRun::Found::none)
      return nothingToUndo("no journal of a run on it is in " + state->location());
    if (last.found == journal::LastRun::Found::unreadable)
      return nothingToUndo("the last run cannot be taken back: " + last.why);

    // Both the path and the database file must differ for a refusal: a board moved with its file,
    // or one whose file was replaced in place, is still accepted.
    const journal::RunHeader& run = last.contents.header;
    // A directory made where a board was removed may be given its identity:
    // a journal whose board had another path and another database file is
    // that other board's.
    if (run.boardPath != board->path && run.databases.identity != host.databases().identity())
      return nothingToUndo("its last journal, " + last.name + ", is of another board (at " +
                           run.boardPath + ", with another " + host.databases().path() + ")");
    terminal.writeText("The last run on this board: " + commandOf(run.mode) + ", " +
                       journal::timeText(run.started) +
                       (last.contents.ended ? "" : " (it did not end normally)") + ".\n");
    if (!preview) undoJournal.emplace(*state, platform.clock(), journal::kUndoMode, host);
    const std::string& fileName = host.databases().path();
    // Called back by undoRun with the outcome for a record. Numbers put back go to the terminal,
    // records left alone to standard error.
    auto show = [&](const journal::UndoneRecord& undone) {
      const std::string which = recordText(undone, utf8);
      using Kind = journal::UndoneRecord::Kind;
      switch (undone.kind) {
        case Kind::putBack:
          terminal.writeText(which + ": " + std::to_string(undone.now) +
                             (preview ? " would be put back to " : " put back to ") +
                             std::to_string(undone.before) + "\n");
          break;
        case Kind::changedSince:
          platform.writeError(failure::errorLine(which + ": now " + std::to_string(undone.now) +
                                                 ", the run wrote " + std::to_string(undone.wrote) +
                                                 "; left as it is"));
          break;
        case Kind::notWhole:
          platform.writeError(failure::errorLine(which + ": no longer whole in " + fileName +
                                                 ", the run wrote " + std::to_string(undone.wrote) +
                                                 "; left as it is"));
          break;
      }
    };
    // The null journal pointer goes with a preview, whose file system stands in for the real one.
    const journal::UndoCounts counts = journal::undoRun(
        host.databases(), last.contents.entries, undoJournal ? &*undoJournal : nullptr, show);
    // The journal of the undo first, so that no number on the disk lacks its entry.
    if (undoJournal) undoJournal->finish();
    // Flushed and closed inside the try block and ahead of the summary, so a failure here ends in
    // the handler and no success is announced.
    host.databases().flush();
    host.databases().close();

    std::string summary = preview ? "Preview only, nothing was written: " : "";
    // With 3 put back and 1 left, the line reads "3 numbers put back, 1 left as it is."
    if (counts.putBack == 0 && counts.left == 0)
      summary += "nothing to put back: every number the run changed holds what it held before.\n";
    else
      summary += numbers(counts.putBack) + (preview ? " would be put back, " : " put back, ") +
                 std::to_string(counts.left) + " left as " +
                 (counts.left == 1 ? "it is" : "they are") + ".\n";
    // Without the preview's prefix the text may start with "nothing", which needs a capital; a
    // leading digit passes through unchanged.
    if (!preview)
      summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    terminal.writeText(summary);
    if (undoJournal && !undoJournal->lostLine().empty())
      platform.writeError(undoJournal->lostLine());
    // Asked after the last line is written, so that the summary's own loss counts too. It adds a
    // message but does not alter the status.
    if (const std::string lost = terminal.outputFailure(); !lost.empty())
      platform.writeError(failure::errorLine(
          "the lines on standard output are incomplete: writing them failed: " + lost));
    return counts.left > 0 ? kSomethingLeft : 0;
  } catch (const failure::FatalError& error) {
    // The next undo takes the run back from where this one stopped.
    if (undoJournal) undoJournal->abandon();
    // A failure without a detail falls back on the catalogue's text for its number.
    platform.writeError(failure::failureLine(
        error.detail.empty() ? failure::messages::errorText(error.errorNumber) : error.detail,
        error.errorNumber));
    return error.errorNumber;
  }
}

}  // namespace qwk::driver
