#include "journal/board_journals.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <vector>

namespace qwk::journal {

namespace {

constexpr std::string_view kPrefix = "board-";
constexpr std::string_view kSuffix = ".journal";
// Enough of a journal for its header, the board's path included.
constexpr std::uint64_t kHeaderBytes = 8192;

struct Place {
  platform::FileIdentity board;
  std::uint64_t place = 0;
};

std::optional<Place> parseName(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  Place found;
  const char* end = name.data() + name.size();
  auto volume = std::from_chars(name.data(), end, found.board.volume, 16);
  if (volume.ec != std::errc() || volume.ptr == end || *volume.ptr != '-') return std::nullopt;
  auto file = std::from_chars(volume.ptr + 1, end, found.board.file, 16);
  if (file.ec != std::errc() || file.ptr == end || *file.ptr != '-') return std::nullopt;
  auto place = std::from_chars(file.ptr + 1, end, found.place);
  if (place.ec != std::errc() || place.ptr != end) return std::nullopt;
  return found;
}

// The number of the run a place holds; 0 for none.
std::uint64_t numberIn(platform::StateFiles& state, const std::string& name, std::uint64_t most) {
  const platform::StateText read = state.read(name, most);
  if (read.failure != platform::FileFailure::none) return 0;
  const std::optional<JournalContents> contents = parseJournal(read.text, true);
  return contents ? contents->header.number : 0;
}

// Removes the journals of the boards whose last run is the oldest, until
// fewer than kMostBoards are left beside `board`.
void makeRoomBeside(platform::StateFiles& state, const platform::FileIdentity& board) {
  const platform::StateListing listing = state.list();
  struct Board {
    std::int64_t latest = 0;
    std::vector<std::string> names;
  };
  std::map<platform::FileIdentity, Board> boards;
  for (const auto& entry : listing.entries) {
    const std::optional<Place> place = parseName(entry.name);
    if (!place || place->board == board) continue;
    Board& other = boards[place->board];
    other.latest = std::max(other.latest, entry.modified);
    other.names.push_back(entry.name);
  }
  std::vector<const Board*> byAge;
  for (const auto& [identity, other] : boards) byAge.push_back(&other);
  std::sort(byAge.begin(), byAge.end(),
            [](const Board* a, const Board* b) { return a->latest < b->latest; });
  for (std::size_t i = 0; i + kMostBoards <= byAge.size(); ++i)
    for (const auto& name : byAge[i]->names) state.remove(name);
}

}  // namespace

std::string journalName(const platform::FileIdentity& board, std::uint64_t place) {
  char name[96];
  std::snprintf(name, sizeof name, "board-%llx-%llx-%llu.journal",
                static_cast<unsigned long long>(board.volume),
                static_cast<unsigned long long>(board.file), static_cast<unsigned long long>(place));
  return name;
}

StartedJournal startJournal(platform::StateFiles& state, const platform::FileIdentity& board) {
  // The board's places: a free one, else the one written longest ago.
  std::optional<std::uint64_t> chosen;
  std::optional<platform::StateEntry> oldest;
  std::uint64_t highest = 0;
  std::uint64_t chosenHeld = 0;
  bool anyRun = false;
  for (std::uint64_t place = 1; place <= kJournalsPerBoard; ++place) {
    const std::string name = journalName(board, place);
    const std::optional<platform::StateEntry> entry = state.entry(name);
    const std::uint64_t number = entry ? numberIn(state, name, kHeaderBytes) : 0;
    // A place that holds no run is free.
    if (number == 0) {
      if (!chosen) {
        chosen = place;
        chosenHeld = entry ? entry->size : 0;
      }
      continue;
    }
    anyRun = true;
    highest = std::max(highest, number);
    if (!oldest || entry->modified < oldest->modified) oldest = entry;
  }
  if (!anyRun) makeRoomBeside(state, board);
  StartedJournal started;
  if (!chosen) {
    started.name = oldest->name;
    started.held = oldest->size;
  } else {
    started.name = journalName(board, *chosen);
    started.held = chosenHeld;
  }
  started.number = highest + 1;
  const platform::OpenResult opened = state.open(started.name);
  started.handle = opened.handle;
  started.failure = opened.failure;
  return started;
}

void dropJournals(platform::StateFiles& state, const platform::FileIdentity& board) {
  for (std::uint64_t place = 1; place <= kJournalsPerBoard; ++place)
    if (const std::string name = journalName(board, place); state.entry(name)) state.remove(name);
}

LastRun lastRun(platform::StateFiles& state, const platform::FileIdentity& board) {
  LastRun last;
  std::int64_t lastModified = 0;
  std::optional<platform::StateEntry> holdsNone;  // the newest place that holds no run
  for (std::uint64_t place = 1; place <= kJournalsPerBoard; ++place) {
    const std::string name = journalName(board, place);
    const std::optional<platform::StateEntry> entry = state.entry(name);
    if (!entry) continue;
    const platform::StateText read = state.read(name, kLargestJournal);
    if (read.failure != platform::FileFailure::none) {
      last.found = LastRun::Found::unreadable;
      last.name = name;
      last.why = "its journal " + name + " cannot be read (" + read.failure.reason + ")";
      return last;
    }
    std::optional<JournalContents> contents = parseJournal(read.text);
    if (!contents) {
      if (!holdsNone || entry->modified > holdsNone->modified) holdsNone = entry;
      continue;
    }
    if (last.found == LastRun::Found::run && contents->header.number <= last.contents.header.number)
      continue;
    last.found = LastRun::Found::run;
    last.contents = std::move(*contents);
    last.name = name;
    lastModified = entry->modified;
  }
  // A place written after the last run's that holds none: a run that began
  // there and whose journal is lost (the system went down), or that was
  // ended before its first line. Its run may have written numbers: the one
  // before it is not taken back in its place.
  if (holdsNone && (last.found != LastRun::Found::run || holdsNone->modified >= lastModified)) {
    last.found = LastRun::Found::unreadable;
    last.name = holdsNone->name;
    last.why = "its journal " + holdsNone->name +
               " holds no run (the run was ended before it wrote one, or the system went down "
               "before the journal reached the disk; remove that file to take back the run "
               "before it)";
  }
  return last;
}

}  // namespace qwk::journal
