#pragma once
// The journals of the boards in the state directory: one file for each run
// that wrote, named by the board directory's identity and the run's place
// among that board's runs ("board-803-1a2b3c-000012.journal": the device
// and inode of the directory on POSIX, the volume serial and file index on
// Windows), so that a board moved or renamed keeps its journals. They do not
// pile up: a board keeps the journals of its last five runs, and before a
// new journal is begun the oldest of all go until the others are 63 at most
// and take 16 MiB at most; no journal grows past 16 MiB (a run that would
// need more cannot be undone), so all of them together never take more than
// 32 MiB, however many boards the program has run on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "journal/journal_text.h"
#include "platform/state_files.h"

namespace qwk::journal {

inline constexpr std::size_t kRunsKeptPerBoard = 5;
inline constexpr std::uint64_t kLargestJournal = 16 * 1024 * 1024;
inline constexpr std::uint64_t kOtherJournalsAtMost = 16 * 1024 * 1024;
// And at most this many in all, with the new one, so that making room reads
// a short list.
inline constexpr std::size_t kMostJournals = 64;

std::string journalName(const platform::FileIdentity& board, std::uint64_t sequence);

struct StartedJournal {
  platform::FileHandle handle = -1;
  std::string name;
  platform::FileError failure;
};

// Makes room for the board's next journal, then creates it, empty.
StartedJournal startJournal(platform::StateFiles& state, const platform::FileIdentity& board);

// Removes every journal of the board, so that a run that could not keep
// its own leaves none that --undo could take for the last run's.
void dropJournals(platform::StateFiles& state, const platform::FileIdentity& board);

struct LastRun {
  enum class Found {
    none,        // the board has no journal here
    run,         // `contents` is the journal of its last run
    unreadable,  // its newest journal is empty or cannot be read: `why`
  };
  Found found = Found::none;
  JournalContents contents;
  std::string name;  // the journal's file name
  std::string why;
};

// The journal of the board's last run: its newest.
LastRun lastRun(platform::StateFiles& state, const platform::FileIdentity& board);

}  // namespace qwk::journal
