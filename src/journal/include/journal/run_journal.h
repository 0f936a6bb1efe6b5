#pragma once
// The journal a run keeps of its numbers, so that `qwkassign --undo` can
// take the run back. Nothing is made until the first number that changes
// a record is about to be written, so a run that changes nothing keeps no
// journal.
//
// When an entry reaches the system: a walk hands the numbers it expects to
// write (numbering/write_journal.h) to the journal, which hands them to the
// system in one request just before the first of them is written; a number
// that differs from what was expected has its own request before its
// write. So whenever a number is
// written, its entry is held by the system, which writes it out whatever
// becomes of the process (a kill, SIGKILL included): after any ending of
// the run but a crash of the system, no number is on disk whose old value
// the journal lacks. At the normal end the journal is put on the disk
// itself before the numbers are; after a power cut or a crash of the
// system during the run, its last entries (or all of it) may be lost with
// the numbers written shortly before.
//
// A journal that cannot be kept (no home directory, a full or read-only
// disk, one grown past its largest size) is given up: the run goes on as it
// would without one, the board's journals are removed, so that no earlier
// run can pass for the last one, and one line for standard error says that
// this run cannot be undone.

#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal_text.h"
#include "numbering/host_files.h"
#include "numbering/write_journal.h"
#include "platform/clock.h"
#include "platform/state_files.h"

namespace qwk::journal {

class RunJournal final : public numbering::WriteJournal {
 public:
  // A journal of a run in `mode` (kDefaultMode, kRenumberMode, kUndoMode)
  // of the board whose files are open in `host`; the board, the files and
  // the time are found when it is begun.
  RunJournal(platform::StateFiles& state, platform::Clock& clock, std::string_view mode,
             numbering::HostFiles& host);
  ~RunJournal() override;
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  void beginBatch() override;
  void expect(const numbering::JournalEntry& entry) override;
  void beforeWrite(const numbering::JournalEntry& entry) override;
  void notWritten(std::int64_t record) override;

  // At the normal end of the run, before its numbers are flushed: the last
  // line, and the whole journal put on the disk.
  void finish();
  // Removes this journal, for a run that failed and is not to be taken
  // for the last one (an undo that failed: the next undo then takes the
  // run it was taking back on from where it stopped).
  void abandon();
  // The line for standard error when the run cannot be undone; empty while
  // it can, or when it wrote nothing.
  const std::string& lostLine() const { return lost_; }

 private:
  bool begin();
  void handOver();
  void giveUp(const std::string& why);

  platform::StateFiles* state_;
  platform::Clock* clock_;
  numbering::HostFiles* host_;
  RunHeader header_;
  enum class Phase { notBegun, open, finished, givenUp } phase_ = Phase::notBegun;
  platform::FileHandle handle_ = -1;
  std::string name_;
  std::uint64_t size_ = 0;
  // Lines not yet handed to the system, and what the batch is expected to
  // write, with the next one not yet met.
  std::string pending_;
  std::vector<numbering::JournalEntry> expected_;
  std::size_t next_ = 0;
  bool handedInBatch_ = false;
  std::string lost_;
};

}  // namespace qwk::journal
