#pragma once
// The journals of the boards in the state directory. A board has three
// places for the journals of its runs, files named by the board directory's
// identity (so that a board moved or renamed keeps them) and the place:
// "board-803-1a2b3c-2.journal" (the device and inode of the directory on
// POSIX, the volume serial and file index on Windows). A new run takes the
// place of the board's oldest, written over from its start, so that the
// board keeps its last three runs and no run makes or removes a file but a
// board's first three; the run's number, one above the board's highest,
// tells which is the last. They do not pile up: a journal grows to 1 MiB at
// most (a run that would need more cannot be undone), and when a board that
// has none begins its first, the boards whose last run is the oldest lose
// theirs until 15 others are left, so that all of them together never take
// more than 48 MiB, however many boards the program has run on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "journal/journal_text.h"
#include "platform/state_files.h"

namespace qwk::journal {

inline constexpr std::uint64_t kJournalsPerBoard = 3;
inline constexpr std::uint64_t kLargestJournal = 1024 * 1024;
inline constexpr std::size_t kMostBoards = 16;

std::string journalName(const platform::FileIdentity& board, std::uint64_t place);

struct StartedJournal {
  platform::FileHandle handle = -1;
  std::string name;
  std::uint64_t number = 0;  // the run's, among the board's
  std::uint64_t held = 0;    // bytes of an earlier run to clear
  platform::FileError failure;
};

// Makes room for the board's next journal and opens the place it takes.
StartedJournal startJournal(platform::StateFiles& state, const platform::FileIdentity& board);

// Removes every journal of the board, so that a run that could not keep
// its own leaves none that --undo could take for the last run's.
void dropJournals(platform::StateFiles& state, const platform::FileIdentity& board);

struct LastRun {
  enum class Found {
    none,        // the board has no journal of a run here
    run,         // `contents` is the journal of its last run
    unreadable,  // a journal of it cannot be read: `why`
  };
  Found found = Found::none;
  JournalContents contents;
  std::string name;  // the journal's file name
  std::string why;
};

// The journal of the board's last run: the one of the highest number. A
// place that holds no run, written after it, makes it unreadable: the run
// begun there may have written numbers whose journal the system lost.
LastRun lastRun(platform::StateFiles& state, const platform::FileIdentity& board);

}  // namespace qwk::journal
