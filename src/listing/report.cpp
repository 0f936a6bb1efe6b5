#include "report.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace qwk::listing {

namespace {

using numbering::groupId;
using numbering::qwkNumber;

constexpr std::int64_t kHighestNumber = std::numeric_limits<std::int16_t>::max();
constexpr std::string_view kGroupFileName = "dbgroup.cfg";
constexpr std::string_view kDatabaseFileName = "database.cfg";
// Of the groups sharing one identifier, a line names this many.
constexpr std::size_t kGroupsNamed = 3;

std::string number(std::int64_t value) { return std::to_string(value); }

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
    text += i == 0 ? " " : i + 1 == numbers.size() ? " and " : ", ";
    text += number(numbers[i]);
  }
  return text;
}

// A group's kind byte: itself when it is a visible ASCII character, else its
// value in hexadecimal, so that no byte of the file reaches the terminal raw.
std::string kindText(std::uint8_t kind) {
  if (kind > ' ' && kind < 0x7F) return std::string(1, static_cast<char>(kind));
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {'<', kDigits[kind >> 4], kDigits[kind & 0xF], '>'};
}

// Every byte of a name as one code page 437 character: one column each.
void appendGlyphs(std::string& line, std::string_view bytes, bool utf8) {
  for (char byte : bytes) {
    auto code = static_cast<std::uint8_t>(byte);
    if (utf8) line += platform::cp437Utf8(code);
    else line += platform::cp437Ascii(code);
  }
}

std::string actionText(const DatabaseOutcome& outcome) {
  switch (outcome.action) {
    case Action::leaveAlone: return "leave alone";
    case Action::keep: return "keep";
    case Action::number: return "number as " + number(outcome.number);
    case Action::setToZero: return "set to 0";
    case Action::overflow: return "Overflow: needs " + number(outcome.number) + ", the run stops";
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
  if (groups.size() > kGroupsNamed) text += ",+" + number(groups.size() - kGroupsNamed);
  return text;
}

void writeTable(std::string& text, const HostImage& host, const RunPreview& preview,
                const GroupsById& index, bool utf8) {
  std::array<std::string, 256> groupColumn;
  std::size_t groupsWidth = std::string_view("Groups").size();
  std::size_t nameWidth = std::string_view("Name").size();
  for (const auto& database : host.databases) {
    std::string& column = groupColumn[groupId(database)];
    if (column.empty()) column = groupsText(host, index.all[groupId(database)]);
    groupsWidth = std::max(groupsWidth, column.size());
    nameWidth = std::max(nameWidth, numbering::displayName(database).size());
  }
  const std::size_t recordWidth =
      std::max(std::string_view("Record").size(), number(host.databases.size()).size());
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
  line += "  Default run\n";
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
    line.append(nameWidth - name.size(), ' ');
    line += "  ";
    padLeft(line, number(qwkNumber(database)), kNumberWidth);
    line += "  ";
    line += actionText(preview.databases[d]);
    line += '\n';
    text += line;
  }
}

// The findings, each a line of its own beginning with what kind it is.
std::vector<std::string> findings(const HostImage& host, const RunPreview& preview,
                                  const GroupsById& index) {
  std::vector<std::string> found;
  auto isZeroMember = [&](std::uint8_t id) {
    return id == numbering::kZeroNumberGroupId && index.numbered[id];
  };

  // Members outside the zero group keep their numbers in a default run, so
  // two with one number would still share it afterwards.
  std::vector<std::pair<std::int16_t, std::uint32_t>> held;  // number, record
  for (std::uint32_t d = 0; d < host.databases.size(); ++d) {
    std::uint8_t id = groupId(host.databases[d]);
    if (index.numbered[id] && !isZeroMember(id) && qwkNumber(host.databases[d]) > 0)
      held.emplace_back(qwkNumber(host.databases[d]), d + 1);
  }
  std::sort(held.begin(), held.end());
  std::vector<std::vector<std::uint32_t>> shared;
  for (std::size_t i = 0; i < held.size();) {
    std::size_t end = i;
    while (end < held.size() && held[end].first == held[i].first) ++end;
    if (end - i > 1) {
      shared.emplace_back();
      for (std::size_t k = i; k < end; ++k) shared.back().push_back(held[k].second);
    }
    i = end;
  }
  std::sort(shared.begin(), shared.end());  // by their first record
  for (const auto& holders : shared)
    found.push_back("duplicate number: " + records("member record", holders) +
                    " all have QWK number " +
                    number(qwkNumber(host.databases[holders.front() - 1])) +
                    ", and a default run keeps it for each");

  for (std::uint32_t d = 0; d < host.databases.size(); ++d) {
    const auto& database = host.databases[d];
    std::int16_t n = qwkNumber(database);
    if (index.numbered[groupId(database)] || n <= 0) continue;
    auto [first, last] = std::equal_range(
        held.begin(), held.end(), std::pair<std::int16_t, std::uint32_t>{n, 0},
        [](const auto& a, const auto& b) { return a.first < b.first; });
    if (first == last) continue;
    std::vector<std::uint32_t> members;
    for (auto it = first; it != last; ++it) members.push_back(it->second);
    found.push_back("clash: record " + number(d + 1) + " is in no numbered group but has QWK number " +
                    number(n) + ", the number of " + records("member record", members));
  }

  for (std::uint32_t d = 0; d < host.databases.size(); ++d) {
    const auto& database = host.databases[d];
    if (!isZeroMember(groupId(database)) || qwkNumber(database) == 0) continue;
    found.push_back("zero group: record " + number(d + 1) +
                    " is a member of the zero group (identifier 255) with QWK number " +
                    number(qwkNumber(database)) + ", and a default run sets it to 0");
  }

  std::vector<std::uint8_t> ids;
  for (unsigned id = 0; id < 256; ++id)
    if (index.numberedRecords[id].size() > 1) ids.push_back(static_cast<std::uint8_t>(id));
  std::sort(ids.begin(), ids.end(), [&](std::uint8_t a, std::uint8_t b) {
    return index.numberedRecords[a].front() < index.numberedRecords[b].front();
  });
  for (std::uint8_t id : ids) {
    const auto& groups = index.numberedRecords[id];
    found.push_back("shared identifier: " + records("group record", groups) +
                    " are numbered groups with the same identifier " + number(id) +
                    ", so a default run numbers their members once, in the turn of group record " +
                    number(groups.front()));
  }

  auto partial = [&](std::string_view file, std::uint32_t tail, std::size_t whole) {
    if (tail == 0) return;
    found.push_back("partial record: " + std::string(file) + " ends in " + number(tail) +
                    " bytes of a partial record after record " + number(whole) +
                    ", which is no record to any run and is not listed");
  };
  partial(kGroupFileName, host.groupFileTail, host.groups.size());
  partial(kDatabaseFileName, host.databaseFileTail, host.databases.size());

  if (preview.overflowRecord) {
    std::size_t unreached = 0;
    for (const auto& outcome : preview.databases)
      unreached += outcome.action == Action::notReached;
    found.push_back("overflow: record " + number(*preview.overflowRecord) +
                    " needs QWK number " + number(preview.nextNumber) + ", above " +
                    number(kHighestNumber) + ", so a default run stops there with error 6 (Overflow)"
                    " and leaves it and " + number(unreached) + " later member" +
                    (unreached == 1 ? "" : "s") + " as they are");
  }
  return found;
}

void writeNumbers(std::string& text, const RunPreview& preview) {
  text += "Highest number in use: ";
  if (preview.highest)
    text += number(*preview.highest) + " (record " + number(preview.highestRecord) + ")\n";
  else
    text += "none above 1\n";

  const std::int64_t given = preview.nextNumber - preview.firstNumber;
  text += "A default run hands out: ";
  if (given == 0) text += "none";
  else if (given == 1) text += number(preview.firstNumber);
  else text += number(preview.firstNumber) + " to " + number(preview.nextNumber - 1);
  if (given > 1) text += " (" + number(given) + " numbers)";
  if (preview.overflowRecord)
    text += ", then it needs " + number(preview.nextNumber) + " for record " +
            number(*preview.overflowRecord) + " and stops with Overflow";
  text += '\n';

  text += "Next number after it: ";
  if (preview.nextNumber > kHighestNumber)
    text += "none, " + number(preview.nextNumber) + " is above " + number(kHighestNumber) + '\n';
  else
    text += number(preview.nextNumber) + " (" + number(kHighestNumber - preview.nextNumber + 1) +
            " left up to " + number(kHighestNumber) + ")\n";
}

void writeTotals(std::string& text, const RunPreview& preview, std::size_t findingCount) {
  std::array<std::size_t, 6> counts{};
  for (const auto& outcome : preview.databases) ++counts[static_cast<std::size_t>(outcome.action)];
  auto count = [&](Action action) { return counts[static_cast<std::size_t>(action)]; };
  std::size_t members = preview.databases.size() - count(Action::leaveAlone);
  std::size_t unreached = count(Action::notReached) + count(Action::overflow);
  text += "Totals: " + number(preview.databases.size()) + " databases, " + number(members) +
          " members (" + number(count(Action::number)) + " to number, " +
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
  report.text.reserve((host.databases.size() + 8) * 100);
  writeTable(report.text, host, preview, index, utf8);

  std::vector<std::string> found = findings(host, preview, index);
  report.findings = found.size();
  report.text += found.empty() ? "\nFindings: none\n" : "\nFindings: " + number(found.size()) + "\n";
  for (const auto& finding : found) report.text += "  " + finding + '\n';
  report.text += '\n';
  writeNumbers(report.text, preview);
  writeTotals(report.text, preview, found.size());
  return report;
}

}  // namespace qwk::listing
