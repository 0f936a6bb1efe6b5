#include "journal/board_journals.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace qwk::journal {

namespace {

constexpr std::string_view kPrefix = "board-";
constexpr std::string_view kSuffix = ".journal";
// A name taken meanwhile (by a run of the same board from another user's
// program, say) is passed over this many times.
constexpr int kCreations = 4;

struct Journal {
  platform::FileIdentity board;
  std::uint64_t sequence = 0;
  platform::StateEntry entry;
};

std::optional<Journal> parseName(const platform::StateEntry& entry) {
  std::string_view name = entry.name;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  Journal journal{{}, 0, entry};
  const char* end = name.data() + name.size();
  auto volume = std::from_chars(name.data(), end, journal.board.volume, 16);
  if (volume.ec != std::errc() || volume.ptr == end || *volume.ptr != '-') return std::nullopt;
  auto file = std::from_chars(volume.ptr + 1, end, journal.board.file, 16);
  if (file.ec != std::errc() || file.ptr == end || *file.ptr != '-') return std::nullopt;
  auto sequence = std::from_chars(file.ptr + 1, end, journal.sequence);
  if (sequence.ec != std::errc() || sequence.ptr != end) return std::nullopt;
  return journal;
}

std::vector<Journal> journalsIn(const platform::StateListing& listing) {
  std::vector<Journal> journals;
  for (const auto& entry : listing.entries)
    if (auto journal = parseName(entry)) journals.push_back(*journal);
  return journals;
}

// The board's journals, the newest first.
std::vector<Journal> journalsOf(const std::vector<Journal>& all, const platform::FileIdentity& board) {
  std::vector<Journal> mine;
  for (const auto& journal : all)
    if (journal.board == board) mine.push_back(journal);
  std::sort(mine.begin(), mine.end(),
            [](const Journal& a, const Journal& b) { return a.sequence > b.sequence; });
  return mine;
}

}  // namespace

std::string journalName(const platform::FileIdentity& board, std::uint64_t sequence) {
  char name[96];
  std::snprintf(name, sizeof name, "board-%llx-%llx-%06llu.journal",
                static_cast<unsigned long long>(board.volume),
                static_cast<unsigned long long>(board.file),
                static_cast<unsigned long long>(sequence));
  return name;
}

StartedJournal startJournal(platform::StateFiles& state, const platform::FileIdentity& board) {
  const platform::StateListing listing = state.list();
  if (listing.failure != platform::FileFailure::none) return {-1, {}, listing.failure};
  std::vector<Journal> all = journalsIn(listing);
  const std::vector<Journal> mine = journalsOf(all, board);
  const std::uint64_t next = mine.empty() ? 1 : mine.front().sequence + 1;
  // The board's oldest beyond what it keeps, with the new one.
  auto removed = [&](const Journal& journal) {
    state.remove(journal.entry.name);
    std::erase_if(all, [&](const Journal& other) { return other.entry.name == journal.entry.name; });
  };
  for (std::size_t i = kRunsKeptPerBoard - 1; i < mine.size(); ++i) removed(mine[i]);
  // Then the oldest of all, until the others leave the new one its room.
  std::sort(all.begin(), all.end(), [](const Journal& a, const Journal& b) {
    return a.entry.modified > b.entry.modified;
  });
  std::uint64_t total = 0;
  for (const auto& journal : all) total += journal.entry.size;
  while ((total > kOtherJournalsAtMost || all.size() >= kMostJournals) && !all.empty()) {
    total -= all.back().entry.size;
    state.remove(all.back().entry.name);
    all.pop_back();
  }
  StartedJournal started;
  for (int creation = 0; creation < kCreations; ++creation) {
    started.name = journalName(board, next + static_cast<std::uint64_t>(creation));
    platform::OpenResult opened = state.create(started.name);
    started.handle = opened.handle;
    started.failure = opened.failure;
    if (opened.failure != platform::FileFailure::fileExists) break;
  }
  return started;
}

void dropJournals(platform::StateFiles& state, const platform::FileIdentity& board) {
  const platform::StateListing listing = state.list();
  for (const auto& journal : journalsOf(journalsIn(listing), board)) state.remove(journal.entry.name);
}

LastRun lastRun(platform::StateFiles& state, const platform::FileIdentity& board) {
  LastRun last;
  const platform::StateListing listing = state.list();
  if (listing.failure == platform::FileFailure::fileNotFound) return last;
  if (listing.failure != platform::FileFailure::none) {
    last.found = LastRun::Found::unreadable;
    last.why = "the journals in " + state.location() + " cannot be listed (" +
               listing.failure.reason + ")";
    return last;
  }
  const std::vector<Journal> mine = journalsOf(journalsIn(listing), board);
  if (mine.empty()) return last;
  last.name = mine.front().entry.name;
  last.found = LastRun::Found::unreadable;
  const platform::StateText read = state.read(last.name, kLargestJournal);
  if (read.failure != platform::FileFailure::none) {
    last.why = "its journal " + last.name + " cannot be read (" + read.failure.reason + ")";
    return last;
  }
  std::optional<JournalContents> contents = parseJournal(read.text);
  if (!contents) {
    last.why = read.text.empty()
                   ? "its journal " + last.name +
                         " is empty (the run was ended before its first number, or the system "
                         "went down before the journal reached the disk)"
                   : "its journal " + last.name + " is not one this program can read";
    return last;
  }
  last.found = LastRun::Found::run;
  last.contents = std::move(*contents);
  return last;
}

}  // namespace qwk::journal
