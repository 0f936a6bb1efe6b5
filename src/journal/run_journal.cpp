/*
 * Keeps a run's journal ahead of its writes. For each batch the caller calls `beginBatch`, then
 * `expect` for the numbers foreseen, then `beforeWrite` or `notWritten` as each record is reached.
 * Lines gather in `pending_` until `handOver` writes them at `size_`, and the first hand-over
 * opens the file through `begin`. `phase_` steers it all: once it is `finished` or `givenUp`,
 * further numbers are ignored and the run carries on without them.
 */
#include "journal/run_journal.h"

#include <utility>

#include "failure/error_line.h"
#include "journal/board_journals.h"

namespace qwk::journal {

RunJournal::RunJournal(platform::StateFiles& state, platform::Clock& clock, std::string_view mode,
                       numbering::HostFiles& host)
    : state_(&state), clock_(&clock), host_(&host) {
  header_.mode = mode;
}

RunJournal::~RunJournal() {
  // A journal closed here has no end line, so it reads back as a run that did not end normally.
  if (phase_ == Phase::open) state_->close(handle_);
}

void RunJournal::beginBatch() {
  // What a batch was expected to write and never did is forgotten, but the
  // lines saying so of numbers already handed over go out.
  if (handedInBatch_ && !pending_.empty()) handOver();
  pending_.clear();
  expected_.clear();
  next_ = 0;
  handedInBatch_ = false;
}

// Entries must come in rising record order, because `take` only moves forward through them.
void RunJournal::expect(const numbering::JournalEntry& entry) {
  if (phase_ == Phase::givenUp || phase_ == Phase::finished) return;
  expected_.push_back(entry);
  appendEntry(pending_, entry);
}

namespace {

// The expectation of `record`, if the batch has one, and past it.
const numbering::JournalEntry* take(const std::vector<numbering::JournalEntry>& expected,
                                    std::size_t& next, std::int64_t record) {
  while (next < expected.size() && expected[next].record < record) ++next;
  // When the record was not expected, `next` stays on the later one: with 12 and 40 expected,
  // asking for 20 passes 12 and returns nothing, and 40 can still be met.
  if (next == expected.size() || expected[next].record != record) return nullptr;
  return &expected[next++];
}

}  // namespace

void RunJournal::beforeWrite(const numbering::JournalEntry& entry) {
  if (phase_ == Phase::givenUp || phase_ == Phase::finished) return;
  const numbering::JournalEntry* expected = take(expected_, next_, entry.record);
  if (expected != nullptr && *expected == entry) {
    // The first expected write sends the lines of the whole batch in one request; the matching
    // writes after it usually find nothing pending.
    if (!pending_.empty()) handOver();
    return;
  }
  // The expectation's line may already be in the file, so it is taken back, not edited. If 17 was
  // expected and 18 found, the journal reads `12 17 9`, `12 not written`, `12 18 9`, and the
  // parser keeps the last. The order matters, since the middle line cancels the entry just before
  // it.
  if (expected != nullptr) appendNotWritten(pending_, entry.record);
  // A number written over itself changes nothing to take back.
  if (entry.held == entry.written) return;
  appendEntry(pending_, entry);
  handOver();
}

void RunJournal::notWritten(std::int64_t record) {
  if (phase_ == Phase::givenUp || phase_ == Phase::finished) return;
  if (take(expected_, next_, record) != nullptr) appendNotWritten(pending_, record);
}

void RunJournal::finish() {
  // A run that handed nothing over has no file, and gets none here.
  if (phase_ != Phase::open) return;
  // With nothing handed over in this batch, the pending lines are only expectations that came to
  // no write.
  if (!handedInBatch_) pending_.clear();
  pending_ += kEndLine;
  handOver();
  // `handOver` may have given up, and the handle is then closed already.
  if (phase_ != Phase::open) return;
  if (platform::FileError failure = state_->flush(handle_); failure != platform::FileFailure::none)
    return giveUp("its journal could not be put on the disk (" + failure.reason + ")");
  platform::FileError failure = state_->close(handle_);
  // Set before the failure is looked at, so that `giveUp` does not close the handle a second time.
  phase_ = Phase::finished;
  if (failure != platform::FileFailure::none)
    return giveUp("its journal could not be closed (" + failure.reason + ")");
}

void RunJournal::abandon() {
  if (phase_ == Phase::open) state_->close(handle_);
  // Only this run's file goes; `giveUp`, in contrast, drops all of the board's journals and sets
  // the lost line.
  if (phase_ == Phase::open || phase_ == Phase::finished) state_->remove(name_);
  phase_ = Phase::givenUp;
}

bool RunJournal::begin() {
  std::optional<platform::BoardDirectory> board = state_->currentDirectory();
  if (!board) {
    giveUp("the board's directory cannot be told apart from others");
    return false;
  }
  header_.board = board->identity;
  header_.boardPath = board->path;
  header_.started = clock_->now();
  auto named = [](recordfile::RecordFile& file) { return FileNamed{file.path(), file.identity()}; };
  header_.databases = named(host_->databases());
  if (host_->groups().isOpen()) header_.groups = named(host_->groups());
  const std::string where = state_->location();
  if (where.empty()) {
    giveUp("there is no state directory to keep its journal in (" + state_->whyNoLocation() + ")");
    return false;
  }
  if (platform::FileError failure = state_->prepare(board->identity);
      failure != platform::FileFailure::none) {
    giveUp("its journal cannot be kept in " + where + ": " + failure.reason);
    return false;
  }
  StartedJournal started = startJournal(*state_, board->identity);
  if (started.failure != platform::FileFailure::none) {
    giveUp("its journal cannot be kept in " + where + ": " + started.failure.reason);
    return false;
  }
  handle_ = started.handle;
  name_ = started.name;
  header_.number = started.number;
  // From here on a failure has an open handle, which `giveUp` closes only in this phase.
  phase_ = Phase::open;
  // The earlier run that held the place is cleared first: should the run
  // end in between, the place holds no run, and none of that run's lines
  // can follow this one's.
  if (started.held > 0) {
    if (platform::FileError failure = state_->writeAt(handle_, 0, std::string(started.held, '\0'));
        failure != platform::FileFailure::none) {
      giveUp("its journal could not be written in " + where + " (" + failure.reason + ")");
      return false;
    }
  }
  // Lines were already waiting when the first hand-over called this, so the header goes in front
  // of them and leaves in the same request.
  pending_.insert(0, headerText(header_));
  return true;
}

void RunJournal::handOver() {
  if (phase_ == Phase::notBegun && !begin()) return;
  if (phase_ != Phase::open) return;
  // Checked after `begin`, so the header counts too. `lastRun` reads a journal with the same
  // limit.
  if (size_ + pending_.size() > kLargestJournal)
    return giveUp("its journal would be larger than " + std::to_string(kLargestJournal >> 20) +
                  " MiB, about 70,000 numbers");
  if (platform::FileError failure = state_->writeAt(handle_, size_, pending_);
      failure != platform::FileFailure::none)
    return giveUp("its journal could not be written in " + state_->location() + " (" +
                  failure.reason + ")");
  // Moves on only after a successful write, so `size_` is where the next lines go.
  size_ += pending_.size();
  pending_.clear();
  handedInBatch_ = true;
}

void RunJournal::giveUp(const std::string& why) {
  if (phase_ == Phase::open) state_->close(handle_);
  phase_ = Phase::givenUp;
  pending_.clear();
  expected_.clear();
  // The directory is asked for again because giving up can happen before `begin` has filled in
  // `header_.board`. If it cannot be told, no journal is removed.
  if (std::optional<platform::BoardDirectory> board = state_->currentDirectory())
    dropJournals(*state_, board->identity);
  lost_ = failure::errorLine("this run cannot be undone: " + why);
}

}  // namespace qwk::journal
