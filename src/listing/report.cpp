/*
 * Turns a host image and the forecast of a run into the text of the listing. writeReport indexes
 * the groups by identifier once, and both the table and the findings look databases up through
 * that index. The table shows numbers as the file holds them, while the duplicate and clash checks
 * look at the members' numbers as the forecast leaves them. The findings are gathered before their
 * heading is written, because the heading and the totals need their count. The preview must be
 * made from the same host image, since its vectors are indexed by the position of the database
 * record.
 */
#include "report.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "text/cp437.h"

namespace qwk::listing {

namespace {

using numbering::groupId;
using numbering::qwkNumber;

// 32767, the most a record can hold, kept in 64 bits because the next number it is compared with
// can be 32768.
constexpr std::int64_t kHighestNumber = std::numeric_limits<std::int16_t>::max();
using numbering::kGroupFileName;
using numbering::kDatabaseFileName;
// Of the groups sharing one identifier, a line names this many.
constexpr std::size_t kGroupsNamed = 3;

std::string number(std::int64_t value) { return std::to_string(value); }

// Only a count of 1 takes the singular, so none gives "0 databases".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return number(static_cast<std::int64_t>(count)) + " " + std::string(count == 1 ? one : many);
}

// How the report names the run it forecasts.
struct RunWords {
  std::string_view run;     // "a default run", in a sentence
  std::string_view column;  // the header of the last column
};

RunWords wordsFor(numbering::Mode mode) {
  if (mode == numbering::Mode::renumberAll) return {"a run with /N", "Run with /N"};
  return {"a default run", "Default run"};
}

// Changes only an ASCII a to z, whatever the locale: "a run with /N" becomes "A run with /N".
std::string capitalised(std::string_view text) {
  std::string result(text);
  if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 'a' + 'A');
  return result;
}

// The width is counted in bytes, which equals columns only for ASCII text. Text wider than the
// column is written whole and pushes the rest of the line to the right.
void padLeft(std::string& line, std::string_view text, std::size_t width) {
  if (text.size() < width) line.append(width - text.size(), ' ');
  line += text;
}

void padRight(std::string& line, std::string_view text, std::size_t width) {
  line += text;
  if (text.size() < width) line.append(width - text.size(), ' ');
}

// "record 4", "records 4 and 9", "records 1, 4 and 9".
std::string records(std::string_view noun, const std::vector<std::uint32_t>& numbers) {
  std::string text(noun);
  if (numbers.size() > 1) text += 's';
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The first number is tested for before the last, so that a single number, which is both,
    // follows a space and not " and ".
    text += i == 0 ? " " : i + 1 == numbers.size() ? " and " : ", ";
    text += number(numbers[i]);
  }
  return text;
}

// A group's kind byte: itself when it is a visible ASCII character, else its
// value in hexadecimal, so that no byte of the file reaches the terminal raw.
std::string kindText(std::uint8_t kind) {
  // A space is not taken as visible and shows as <20>; a carriage return shows as <0D>.
  if (kind > ' ' && kind < 0x7F) return std::string(1, static_cast<char>(kind));
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {'<', kDigits[kind >> 4], kDigits[kind & 0xF], '>'};
}

// Every byte of a name as one code page 437 character: one column each.
void appendGlyphs(std::string& line, std::string_view bytes, bool utf8) {
  for (char byte : bytes) {
    auto code = static_cast<std::uint8_t>(byte);
    if (utf8) line += text::cp437Utf8(code);
    else line += text::cp437Ascii(code);
  }
}

// "record 4 (Delta)", "records 1 (Alpha) and 2 (Beta)", each name as the
// listing shows it.
std::string namedRecords(std::string_view noun, const std::vector<std::uint32_t>& numbers,
                         const HostImage& host, bool utf8) {
  std::string text(noun);
  if (numbers.size() > 1) text += 's';
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    text += i == 0 ? " " : i + 1 == numbers.size() ? " and " : ", ";
    text += number(numbers[i]) + " (";
    // Record numbers count from 1 and the vector from 0, so a 0 in the list would index outside
    // it.
    appendGlyphs(text, numbering::displayName(host.databases[numbers[i] - 1]), utf8);
    text += ')';
  }
  return text;
}

// A member numbered in several turns shows its first and its last number.
std::string numberedText(const DatabaseOutcome& outcome) {
  // Only the ends of the series are shown: a member given 5, 9 and 12 reads "number as 5, then 12
  // (3 turns)".
  if (outcome.turns <= 1) return "number as " + number(outcome.number);
  std::string text = "number as " + number(outcome.firstNumber) + ", then " + number(outcome.number);
  if (outcome.turns > 2) text += " (" + number(outcome.turns) + " turns)";
  return text;
}

std::string actionText(const DatabaseOutcome& outcome) {
  switch (outcome.action) {
    case Action::leaveAlone: return "leave alone";
    case Action::keep: return "keep";
    case Action::number: return numberedText(outcome);
    case Action::setToZero: return "set to 0";
    case Action::overflow:
      // The member that stops the run may have been numbered in an earlier turn, and that number
      // stays with it: "number as 32767, then Overflow: needs 32768, the run stops".
      return (outcome.turns > 0 ? numberedText(outcome) + ", then " : std::string()) +
             "Overflow: needs " + number(outcome.needed) + ", the run stops";
    case Action::notReached: return "not reached";
  }
  return {};
}

// Which of the 256 identifiers the group file gives numbered groups, and the
// group records (from 1) of every kind that carry each identifier.
struct GroupsById {
  std::array<bool, 256> numbered{};
  std::array<std::vector<std::uint32_t>, 256> all;
  std::array<std::vector<std::uint32_t>, 256> numberedRecords;
};

GroupsById indexGroups(const HostImage& host) {
  GroupsById index;
  // The groups are walked in file order, so each list of records is ascending. The findings rely
  // on this when they take the front of a list as the group whose turn comes first.
  for (std::uint32_t g = 0; g < host.groups.size(); ++g) {
    std::uint8_t id = groupId(host.groups[g]);
    index.all[id].push_back(g + 1);
    if (numbering::isNumberedGroup(host.groups[g])) {
      index.numbered[id] = true;
      index.numberedRecords[id].push_back(g + 1);
    }
  }
  return index;
}

// "2:M", "2:M,7:F", "2:M,7:F,9:M,+4"; "none" when no group has the identifier.
std::string groupsText(const HostImage& host, const std::vector<std::uint32_t>& groups) {
  if (groups.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < groups.size() && i < kGroupsNamed; ++i) {
    if (i > 0) text += ',';
    text += number(groups[i]) + ':' +
            kindText(numbering::groupKind(host.groups[groups[i] - 1]));
  }
  // With five groups, three are named and ",+2" stands for the others.
  if (groups.size() > kGroupsNamed) text += ",+" + number(groups.size() - kGroupsNamed);
  return text;
}

void writeTable(std::string& text, const HostImage& host, const RunPreview& preview,
                const GroupsById& index, bool utf8) {
  // Each identifier's text is made once, for the first database that carries it. An empty string
  // can mark one not yet made, because groupsText gives at least "none".
  std::array<std::string, 256> groupColumn;
  std::size_t groupsWidth = std::string_view("Groups").size();
  std::size_t nameWidth = std::string_view("Name").size();
  for (const auto& database : host.databases) {
    std::string& column = groupColumn[groupId(database)];
    if (column.empty()) column = groupsText(host, index.all[groupId(database)]);
    groupsWidth = std::max(groupsWidth, column.size());
    // The plain name is measured, not its glyphs: each byte becomes one column, however many bytes
    // the glyph takes in UTF-8.
    nameWidth = std::max(nameWidth, numbering::displayName(database).size());
  }
  // The count of databases is also the highest record number, so its digits are enough for every
  // row.
  const std::size_t recordWidth =
      std::max(std::string_view("Record").size(), number(host.databases.size()).size());
  // Identifiers are single bytes, at most 255.
  constexpr std::size_t kIdWidth = 3;
  constexpr std::size_t kNumberWidth = 6;  // -32768

  std::string line;
  padLeft(line, "Record", recordWidth);
  line += "  ";
  padLeft(line, "Id", kIdWidth);
  line += "  ";
  padRight(line, "Groups", groupsWidth);
  line += "  ";
  padRight(line, "Name", nameWidth);
  line += "  ";
  padLeft(line, "QWK", kNumberWidth);
  line += "  " + std::string(wordsFor(preview.mode).column) + "\n";
  text += line;

  for (std::size_t d = 0; d < host.databases.size(); ++d) {
    const auto& database = host.databases[d];
    line.clear();
    padLeft(line, number(d + 1), recordWidth);
    line += "  ";
    padLeft(line, number(groupId(database)), kIdWidth);
    line += "  ";
    padRight(line, groupColumn[groupId(database)], groupsWidth);
    line += "  ";
    std::string name = numbering::displayName(database);
    appendGlyphs(line, name, utf8);
    // padRight would count the bytes of the UTF-8 glyphs and pad too little, so the spaces come
    // from the plain name's length. The subtraction cannot wrap, because nameWidth was raised to
    // the longest name in the first pass.
    line.append(nameWidth - name.size(), ' ');
    line += "  ";
    // This is the number in the file before the run; what the run would make of it stands in the
    // last column.
    padLeft(line, number(qwkNumber(database)), kNumberWidth);
    line += "  ";
    line += actionText(preview.databases[d]);
    line += '\n';
    text += line;
  }
}

// The findings, each a line of its own beginning with what kind it is, for
// the records as the forecast run leaves them.
std::vector<std::string> findings(const HostImage& host, const RunPreview& preview,
                                  const GroupsById& index, bool utf8) {
  std::vector<std::string> found;
  const RunWords words = wordsFor(preview.mode);
  const bool renumbering = preview.mode == numbering::Mode::renumberAll;
  // The identifier alone does not make a zero member: a numbered group must carry it too. Without
  // one, its databases count as outside the numbered groups and go through the clash check
  // instead.
  auto isZeroMember = [&](std::uint8_t id) {
    return id == numbering::kZeroNumberGroupId && index.numbered[id];
  };

  // The numbers members outside the zero group hold after the run: in a
  // default run those they keep, after /N (fresh numbers, each given once)
  // only those left beside the numbers given before an overflow.
  std::vector<std::pair<std::int16_t, std::uint32_t>> held;  // number, record
  for (std::uint32_t d = 0; d < host.databases.size(); ++d) {
    std::uint8_t id = groupId(host.databases[d]);
    // A value of 0 or below counts as having no number, so several members left at 0 are no
    // duplicates.
    if (index.numbered[id] && !isZeroMember(id) && preview.after[d] > 0)
      held.emplace_back(preview.after[d], d + 1);
  }
  // Pairs sort by number and then by record, which puts equal numbers side by side with their
  // records ascending. Both the grouping below and the search for clashes need this order.
  std::sort(held.begin(), held.end());
  std::vector<std::vector<std::uint32_t>> shared;
  // Each pass takes one stretch of equal numbers. Held pairs (5,2), (5,7) and (8,3) give a single
  // shared list, records 2 and 7; the 8 stands alone and is dropped.
  for (std::size_t i = 0; i < held.size();) {
    std::size_t end = i;
    while (end < held.size() && held[end].first == held[i].first) ++end;
    if (end - i > 1) {
      shared.emplace_back();
      for (std::size_t k = i; k < end; ++k) shared.back().push_back(held[k].second);
    }
    i = end;
  }
  // A record holds one number and so is in one list at most; the first records therefore differ
  // and settle the order.
  std::sort(shared.begin(), shared.end());  // by their first record
  for (const auto& holders : shared) {
    const std::string both = holders.size() == 2 ? " both" : " all";
    const std::string value = number(preview.after[holders.front() - 1]);
    found.push_back("duplicate number: " + namedRecords("member record", holders, host, utf8) +
                    (renumbering ? " would" + both + " have QWK number " + value + " after " +
                                       std::string(words.run) + ", which stops at the overflow"
                                 : both + " have QWK number " + value + ", and " +
                                       std::string(words.run) + " keeps it for each"));
  }

  for (std::uint32_t d = 0; d < host.databases.size(); ++d) {
    const auto& database = host.databases[d];
    std::int16_t n = qwkNumber(database);
    // A database in no numbered group is not touched by the run, so its number in the file is also
    // its number afterwards and can be compared with those held.
    if (index.numbered[groupId(database)] || n <= 0) continue;
    // The comparison looks at the number alone, so the 0 in the key stands for no record and the
    // range covers every member holding n.
    auto [first, last] = std::equal_range(
        held.begin(), held.end(), std::pair<std::int16_t, std::uint32_t>{n, 0},
        [](const auto& a, const auto& b) { return a.first < b.first; });
    if (first == last) continue;
    std::vector<std::uint32_t> members;
    for (auto it = first; it != last; ++it) members.push_back(it->second);
    found.push_back("clash: " + namedRecords("record", {d + 1}, host, utf8) +
                    " is in no numbered group but has QWK number " + number(n) + ", the number of " +
                    namedRecords("member record", members, host, utf8) +
                    (renumbering ? " after " + std::string(words.run) : std::string()));
  }

  for (std::uint32_t d = 0; d < host.databases.size(); ++d) {
    const auto& database = host.databases[d];
    // Looks at the number in the file, since the forecast has already set to 0 the members it
    // reached. A negative number is reported as well.
    if (!isZeroMember(groupId(database)) || qwkNumber(database) == 0) continue;
    found.push_back("zero group: " + namedRecords("record", {d + 1}, host, utf8) +
                    " is a member of the zero group (identifier 255) with QWK number " +
                    number(qwkNumber(database)) + ", and " + std::string(words.run) +
                    (preview.databases[d].action == Action::setToZero
                         ? " sets it to 0"
                         : " stops at the overflow before it sets it to 0"));
  }

  // Identifiers carried by two or more numbered groups, put in the order of their first group
  // record so that the findings follow the file. The sort may take the front of each list because
  // only lists with at least two entries get here.
  std::vector<std::uint8_t> ids;
  for (unsigned id = 0; id < 256; ++id)
    if (index.numberedRecords[id].size() > 1) ids.push_back(static_cast<std::uint8_t>(id));
  std::sort(ids.begin(), ids.end(), [&](std::uint8_t a, std::uint8_t b) {
    return index.numberedRecords[a].front() < index.numberedRecords[b].front();
  });
  // The zero group is tested for first, because its members go to 0 in either mode; for other
  // identifiers the effect of a repeated turn depends on the mode.
  for (std::uint8_t id : ids) {
    const auto& groups = index.numberedRecords[id];
    std::string what;
    if (id == numbering::kZeroNumberGroupId)
      what = ", so " + std::string(words.run) + " sets their members to 0 in the turn of each";
    else if (renumbering)
      what = ", so " + std::string(words.run) +
             " numbers their members again in the turn of each, and each keeps the number of "
             "its last turn";
    else
      what = ", so " + std::string(words.run) +
             " walks their members in the turn of each: it numbers those without a number in "
             "the turn of group record " +
             number(groups.front()) + " and keeps every number in the later turns";
    found.push_back("shared identifier: " + records("group record", groups) +
                    " are numbered groups with the same identifier " + number(id) + what);
  }

  // A tail of 0 means the file ends on a whole record and gives no finding. With 12 whole records
  // and 30 bytes more, the line says that the file ends in 30 bytes after record 12.
  auto partial = [&](std::string_view file, std::uint32_t tail, std::size_t whole) {
    if (tail == 0) return;
    found.push_back("partial record: " + std::string(file) + " ends in " + number(tail) +
                    " bytes of a partial record after record " + number(whole) +
                    ", which is no record to any run and is not listed");
  };
  partial(kGroupFileName, host.groupFileTail, host.groups.size());
  partial(kDatabaseFileName, host.databaseFileTail, host.databases.size());

  if (preview.overflowRecord) {
    // This also counts members that were numbered or kept in an earlier turn and would have been
    // met again, so it can be larger than the count of databases shown as "not reached".
    const std::size_t unreached = preview.laterMembers;
    found.push_back("overflow: record " + number(*preview.overflowRecord) +
                    " needs QWK number " + number(preview.nextNumber) + ", above " +
                    number(kHighestNumber) + ", so " + std::string(words.run) +
                    " stops there with error 6 (Overflow) and leaves it and " +
                    plural(unreached, "later member", "later members") + " as they are");
  }
  return found;
}

void writeNumbers(std::string& text, const RunPreview& preview) {
  text += "Highest number in use: ";
  // The highest is taken over all databases as the file holds them, in a numbered group or not,
  // and before the run changes anything.
  if (preview.highest)
    text += number(*preview.highest) + " (record " + number(preview.highestRecord) + ")\n";
  else
    text += "none above 1\n";

  // Numbers are handed out without gaps, so the difference is their count: from 6 with 9 as the
  // next, the line reads "6 to 8 (3 numbers)".
  const std::int64_t given = preview.nextNumber - preview.firstNumber;
  text += capitalised(wordsFor(preview.mode).run) + " hands out: ";
  if (given == 0) text += "none";
  else if (given == 1) text += number(preview.firstNumber);
  else text += number(preview.firstNumber) + " to " + number(preview.nextNumber - 1);
  if (given > 1) text += " (" + number(given) + " numbers)";
  if (preview.overflowRecord)
    text += ", then it needs " + number(preview.nextNumber) + " for record " +
            number(*preview.overflowRecord) + " and stops with Overflow";
  text += '\n';

  text += "Next number after it: ";
  // This can hold without an overflow: when the last member needing a number gets 32767, the run
  // ends normally but the next number is 32768.
  if (preview.nextNumber > kHighestNumber)
    text += "none, " + number(preview.nextNumber) + " is above " + number(kHighestNumber) + '\n';
  else
    text += number(preview.nextNumber) + " (" + number(kHighestNumber - preview.nextNumber + 1) +
            " left up to " + number(kHighestNumber) + ")\n";
}

void writeTotals(std::string& text, const RunPreview& preview, std::size_t findingCount) {
  // One place for each Action, indexed by the enumerator's value. A new action needs a larger
  // array here, or its count is written past the end.
  std::array<std::size_t, 6> counts{};
  for (const auto& outcome : preview.databases) ++counts[static_cast<std::size_t>(outcome.action)];
  auto count = [&](Action action) { return counts[static_cast<std::size_t>(action)]; };
  std::size_t members = preview.databases.size() - count(Action::leaveAlone);
  // The member the run stops at is counted with those not reached, so that the figures in the
  // brackets add up to the count of members.
  std::size_t unreached = count(Action::notReached) + count(Action::overflow);
  text += "Totals: " + plural(preview.databases.size(), "database", "databases") + ", " +
          plural(members, "member", "members") + " (" + number(count(Action::number)) + " to number, " +
          number(count(Action::keep)) + " kept, " + number(count(Action::setToZero)) +
          " set to 0";
  if (unreached > 0) text += ", " + number(unreached) + " not reached";
  text += "), " + number(count(Action::leaveAlone)) + " in no numbered group, " +
          number(findingCount) + (findingCount == 1 ? " finding\n" : " findings\n");
}

}  // namespace

Report writeReport(const HostImage& host, const RunPreview& preview, bool utf8) {
  Report report;
  const GroupsById index = indexGroups(host);
  // An estimate of 100 bytes a line, with 8 lines for what surrounds the table. It only saves
  // reallocations; a longer text still grows as needed.
  report.text.reserve((host.databases.size() + 8) * 100);
  writeTable(report.text, host, preview, index, utf8);

  std::vector<std::string> found = findings(host, preview, index, utf8);
  report.findings = found.size();
  report.text += found.empty() ? "\nFindings: none\n" : "\nFindings: " + number(found.size()) + "\n";
  for (const auto& finding : found) report.text += "  " + finding + '\n';
  report.text += '\n';
  writeNumbers(report.text, preview);
  writeTotals(report.text, preview, found.size());
  return report;
}

}  // namespace qwk::listing
