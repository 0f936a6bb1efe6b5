#pragma once
// A journal as it is kept on disk: plain lines a person can read, so that a
// sysop can see what a run did without the program. A header says which run
// it was, then one line for each number:
//
//   qwkassign journal 1
//   board /srv/bbs
//   board-identity 803:1a2b3c
//   run 12 2026-12-24 10:11:12 /N
//   database.cfg DATABASE.CFG 803:1a2b41
//   dbgroup.cfg DBGROUP.CFG 803:1a2b40
//   numbers: record, the number it held, the number the run wrote
//   12 17 9
//   40 not written
//   end
//
// The run's number counts the board's runs, the last the highest. A
// number's line may come ahead of its write, with those of the other
// numbers of its batch; "R not written" says that the last line of record
// R was not written after all. "end" is the last line of a run that ended
// normally; NUL bytes after it, or after the last line of a run ended early,
// are no part of the journal. Bytes of a name that are control characters,
// and the backslash, are written as \xHH.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numbering/write_journal.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace qwk::journal {

// How the run used the board: its mode.
inline constexpr std::string_view kDefaultMode = "default";
inline constexpr std::string_view kRenumberMode = "/N";
inline constexpr std::string_view kUndoMode = "--undo";

struct FileNamed {
  std::string name;  // as found on disk
  std::optional<platform::FileIdentity> identity;
};

struct RunHeader {
  std::string boardPath;
  platform::FileIdentity board;
  std::uint64_t number = 0;  // among the board's runs
  platform::LocalTime started;
  std::string mode;
  FileNamed databases;
  std::optional<FileNamed> groups;  // none for an undo, which reads no groups
};

struct JournalContents {
  RunHeader header;
  // The numbers the run wrote or was about to write, in their order, those
  // said not to be written left out.
  std::vector<numbering::JournalEntry> entries;
  bool ended = false;  // the run ended normally
};

std::string headerText(const RunHeader& header);
void appendEntry(std::string& text, const numbering::JournalEntry& entry);
void appendNotWritten(std::string& text, std::int64_t record);
inline constexpr std::string_view kEndLine = "end\n";

// Nothing when `text` is no journal; a last line cut short (the run was
// ended while it was written) is left out, and so is anything after a line
// that cannot be read, or after a NUL byte. With `headerOnly`, the lines of
// the numbers are not read.
std::optional<JournalContents> parseJournal(std::string_view text, bool headerOnly = false);

// The run's start as the journal and the messages give it.
std::string timeText(const platform::LocalTime& time);

}  // namespace qwk::journal
