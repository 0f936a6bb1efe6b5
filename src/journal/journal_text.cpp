/*
 * Turns a run's header and numbers into journal lines and reads such text back into
 * `JournalContents`. The writing side only appends to strings, so its caller decides when anything
 * reaches a file. `parseJournal` goes through the text line by line in two stages: keyed header
 * lines up to `kNumbersLine`, then one line for each number until `end` or the first line it
 * cannot read. The small parsers at the top each mirror a writer, so a change to one side's format
 * needs the same change on the other.
 */
#include "journal/journal_text.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <unordered_map>

namespace qwk::journal {

namespace {

constexpr std::string_view kFirstLine = "qwkassign journal 1";
constexpr std::string_view kNumbersLine =
    "numbers: record, the number it held, the number the run wrote";
constexpr std::string_view kNotWritten = "not written";

// A line break in a path would otherwise split its header line in two. The backslash is escaped as
// well, so that a name which really holds `\x41` comes back as it was: it is written `\x5Cx41`.
std::string escaped(std::string_view text) {
  std::string shown;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string unescaped(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    // Both hex digits must be there and be read, or the backslash stands for itself: `\x5C`
    // becomes one backslash, while `\x5` at the end of the text, or `\x5G`, is kept as it is.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16).ptr ==
            text.data() + i + 4) {
      plain += static_cast<char>(value);
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

std::string identityText(const platform::FileIdentity& identity) {
  char text[40];
  std::snprintf(text, sizeof text, "%llx:%llx", static_cast<unsigned long long>(identity.volume),
                static_cast<unsigned long long>(identity.file));
  return text;
}

std::optional<platform::FileIdentity> parseIdentity(std::string_view text) {
  platform::FileIdentity identity;
  const char* end = text.data() + text.size();
  auto volume = std::from_chars(text.data(), end, identity.volume, 16);
  // The end is tested before the character is looked at, as the view may stop right after the
  // volume. The second number must reach the end of the text, so `803:1a2b3c` is taken and
  // `803:1a2b3c ` is not.
  if (volume.ec != std::errc() || volume.ptr == end || *volume.ptr != ':') return std::nullopt;
  auto file = std::from_chars(volume.ptr + 1, end, identity.file, 16);
  if (file.ec != std::errc() || file.ptr != end) return std::nullopt;
  return identity;
}

std::string fileLine(std::string_view key, const FileNamed& file) {
  return std::string(key) + " " + escaped(file.name) + " " +
         (file.identity ? identityText(*file.identity) : "-") + "\n";
}

// "KEY NAME IDENTITY", the name possibly holding blanks.
std::optional<FileNamed> parseFileLine(std::string_view rest) {
  // Names are written with their blanks unescaped, so the split is at the last one: `my data.cfg
  // 803:1a` gives the name `my data.cfg`. An identity holds no blank itself.
  auto blank = rest.rfind(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  FileNamed file{unescaped(rest.substr(0, blank)), std::nullopt};
  std::string_view identity = rest.substr(blank + 1);
  // A dash stands for a file whose identity was not known. It is a valid line, unlike one whose
  // identity cannot be read.
  if (identity != "-") {
    file.identity = parseIdentity(identity);
    if (!file.identity) return std::nullopt;
  }
  return file;
}

std::optional<platform::LocalTime> parseTime(std::string_view text) {
  platform::LocalTime time;
  // The length is checked first because `sscanf` would accept shorter fields and ignore what
  // follows the seconds. It also needs a NUL at the end, which a view does not promise, hence the
  // copy.
  if (text.size() != 19 ||
      std::sscanf(std::string(text).c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &time.year, &time.month,
                  &time.day, &time.hours, &time.minutes, &time.seconds) != 6)
    return std::nullopt;
  return time;
}

// Reads a decimal number from the front of `text` and moves past it, so that calls can be chained
// with `skipBlank`. A value that does not fit `Number` fails like a missing one, and `text` is
// then left where it was.
template <typename Number>
bool parseNumber(std::string_view& text, Number& number) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool skipBlank(std::string_view& text) {
  if (!text.starts_with(' ')) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::string timeText(const platform::LocalTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hours, time.minutes, time.seconds);
  return text;
}

std::string headerText(const RunHeader& header) {
  std::string text(kFirstLine);
  text += "\nboard " + escaped(header.boardPath) + "\n";
  text += "board-identity " + identityText(header.board) + "\n";
  text += "run " + std::to_string(header.number) + " " + timeText(header.started) + " " +
          header.mode + "\n";
  text += fileLine("database.cfg", header.databases);
  // `parseJournal` does not ask for this line, so a journal without groups is still whole.
  if (header.groups) text += fileLine("dbgroup.cfg", *header.groups);
  text += kNumbersLine;
  text += '\n';
  return text;
}

void appendEntry(std::string& text, const numbering::JournalEntry& entry) {
  // Room for the longest line: 19 digits and a sign, two of 6, three ends.
  std::array<char, 48> line{};
  char* const end = line.data() + line.size();
  char* at = line.data();
  auto number = [&](auto value, char after) {
    // The limit `end - 1` keeps one byte back for the separator written after the digits. Record
    // 12 going from 17 to 9 gives `12 17 9` and a line break.
    at = std::to_chars(at, end - 1, value).ptr;
    *at++ = after;
  };
  number(entry.record, ' ');
  number(entry.held, ' ');
  number(entry.written, '\n');
  text.append(line.data(), at);
}

void appendNotWritten(std::string& text, std::int64_t record) {
  text += std::to_string(record);
  text += ' ';
  text += kNotWritten;
  text += '\n';
}

std::optional<JournalContents> parseJournal(std::string_view text, bool headerOnly) {
  // A place is cleared with NUL bytes before a new run is written over it, so the first NUL marks
  // where this run's lines stop.
  text = text.substr(0, text.find('\0'));
  JournalContents contents;
  bool numbers = false;
  bool first = true;
  bool run = false;
  bool board = false;
  bool databases = false;
  // The entries by record, for the lines that take the last one back.
  std::unordered_map<std::int64_t, std::size_t> last;
  // `before[i]` is the index of the previous entry still standing for the same record, or `i`
  // itself when there is none. `taken[i]` marks an entry taken back. Both grow in step with
  // `contents.entries`.
  std::vector<std::size_t> before;
  std::vector<bool> taken;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // A cut line can still look right: `12 17 95` cut after the 9 would read as a written number
    // of 9. Only the line break proves a line complete.
    if (end == std::string_view::npos) break;  // cut short
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kFirstLine) return std::nullopt;
      first = false;
      continue;
    }
    if (!numbers) {
      const auto blank = line.find(' ');
      const std::string_view key = line.substr(0, blank);
      const std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
      if (line == kNumbersLine) {
        numbers = true;
        // The header has been read by now, so a caller that wants only the run's number is spared
        // the entries. `ended` then stays false whatever the journal says.
        if (headerOnly) break;
      } else if (key == "board") {
        contents.header.boardPath = unescaped(rest);
      } else if (key == "board-identity") {
        auto identity = parseIdentity(rest);
        if (!identity) return std::nullopt;
        contents.header.board = *identity;
        board = true;
      } else if (key == "run") {
        std::string_view fields = rest;
        // At least 21 characters must follow the number: 19 of time, a blank and one or more of
        // mode. This also keeps `fields[19]` below within range.
        if (!parseNumber(fields, contents.header.number) || !skipBlank(fields) || fields.size() < 21)
          return std::nullopt;
        auto time = parseTime(fields.substr(0, 19));
        if (!time || fields[19] != ' ') return std::nullopt;
        contents.header.started = *time;
        contents.header.mode = std::string(fields.substr(20));
        run = true;
      } else if (key == "database.cfg" || key == "dbgroup.cfg") {
        auto file = parseFileLine(rest);
        if (!file) return std::nullopt;
        if (key == "database.cfg") {
          contents.header.databases = *file;
          databases = true;
        } else {
          contents.header.groups = *file;
        }
      }
      // A key that is not known is passed over without failing the journal.
      continue;
    }
    if (line == "end") {
      contents.ended = true;
      break;
    }
    std::int64_t record = 0;
    // An unreadable line ends the reading but keeps the entries before it.
    if (!parseNumber(line, record) || record < 1 || !skipBlank(line)) break;
    if (line == kNotWritten) {
      // Takes back the record's latest entry and makes the one before it the latest again. After
      // `12 17 9` and `12 9 4`, entries 0 and 1, a `12 not written` marks entry 1 and points
      // `last[12]` to 0; a second one marks entry 0 and, as `before[0]` is 0 itself, forgets the
      // record. With no entry left, the line has no effect.
      if (auto found = last.find(record); found != last.end()) {
        taken[found->second] = true;
        if (before[found->second] == found->second) last.erase(found);
        else found->second = before[found->second];
      }
      continue;
    }
    numbering::JournalEntry entry{record, 0, 0};
    if (!parseNumber(line, entry.held) || !skipBlank(line) || !parseNumber(line, entry.written) ||
        !line.empty())
      break;
    const std::size_t index = contents.entries.size();
    auto found = last.find(record);
    before.push_back(found == last.end() ? index : found->second);
    last[record] = index;
    taken.push_back(false);
    contents.entries.push_back(entry);
  }
  // The numbers line closes the header, so without it the header may be incomplete.
  if (!numbers || !run || !board || !databases) return std::nullopt;
  std::size_t kept = 0;
  // Closes the gaps in place, in the order written. `kept` does not pass `i`, so no entry is
  // overwritten before it has been looked at.
  for (std::size_t i = 0; i < contents.entries.size(); ++i)
    if (!taken[i]) contents.entries[kept++] = contents.entries[i];
  contents.entries.resize(kept);
  return contents;
}

}  // namespace qwk::journal
