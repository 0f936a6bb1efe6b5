#include "listing_report.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "numbering/outcome.h"
#include "text/cp437.h"

namespace qwk::listing {

namespace {

using numbering::groupId;
using numbering::qwkNumber;

constexpr std::int64_t kHighestNumber = std::numeric_limits<std::int16_t>::max();
using numbering::kDatabaseFileName;
using numbering::kGroupFileName;
// Of the groups sharing one identifier, a line names this many.
constexpr std::size_t kGroupsNamed = 3;
// The report goes out in pieces of about this size, each of whole lines.
constexpr std::size_t kPieceSize = 64 * 1024;

std::string number(std::int64_t value) { return std::to_string(value); }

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

std::string capitalised(std::string_view text) {
  std::string result(text);
  if (!result.empty() && result[0] >= 'a' && result[0] <= 'z')
    result[0] = static_cast<char>(result[0] - 'a' + 'A');
  return result;
}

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
    if (utf8) line += text::cp437Utf8(code);
    else line += text::cp437Ascii(code);
  }
}

// "record 4 (Delta)", "records 1 (Alpha) and 2 (Beta)", each name as the
// listing shows it.
std::string namedRecords(std::string_view noun, std::span<const std::uint32_t> numbers,
                         const HostImage& host, bool utf8) {
  std::string text(noun);
  if (numbers.size() > 1) text += 's';
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    text += i == 0 ? " " : i + 1 == numbers.size() ? " and " : ", ";
    text += number(numbers[i]) + " (";
    appendGlyphs(text, numbering::DisplayName(host.databases[numbers[i] - 1]).view(), utf8);
    text += ')';
  }
  return text;
}

// Which of the 256 identifiers the group file gives numbered groups, and the
// group records (from 1) of every kind that carry each identifier.
struct GroupsById {
  std::array<bool, 256> numbered{};
  std::array<std::vector<std::uint32_t>, 256> all;
  std::array<std::vector<std::uint32_t>, 256> numberedRecords;

  // A member of a group numbered as not 0 (the zero group's are set to 0).
  bool numberedMember(std::uint8_t id) const { return numbered[id] && !zeroMember(id); }
  bool zeroMember(std::uint8_t id) const {
    return id == numbering::kZeroNumberGroupId && numbered[id];
  }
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
    text += number(groups[i]) + ':' + kindText(numbering::groupKind(host.groups[groups[i] - 1]));
  }
  if (groups.size() > kGroupsNamed) text += ",+" + number(groups.size() - kGroupsNamed);
  return text;
}

// The text in pieces of whole lines, each about kPieceSize.
class Output {
 public:
  explicit Output(const Write& out) : out_(&out) { piece_.reserve(kPieceSize); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // `text` ends in '\n'.
  void line(std::string_view text) {
    if (!piece_.empty() && piece_.size() + text.size() > kPieceSize) flush();
    piece_ += text;
  }
  void flush() {
    if (piece_.empty()) return;
    (*out_)(piece_);
    piece_.clear();
  }

 private:
  const Write* out_;
  std::string piece_;
};

// Every record with the number the run leaves in it, read through the view
// a chunk at a time: `visit(record, database, left)`, the record as the
// listing read it, from 1.
template <typename Visit>
void forEachAsLeft(recordfile::RecordFile& asLeft, const HostImage& host, Visit visit) {
  constexpr std::size_t kChunkRecords = 64 * 1024 / numbering::kDatabaseRecordLength;
  const std::size_t records = host.databases.size();
  std::vector<numbering::DatabaseRecord> chunk(std::min(kChunkRecords, records));
  for (std::size_t first = 0; first < records; first += kChunkRecords) {
    const std::size_t count = std::min(kChunkRecords, records - first);
    asLeft.getRun(static_cast<std::int64_t>(first + 1),
                  std::as_writable_bytes(std::span(chunk).first(count)));
    for (std::size_t i = 0; i < count; ++i)
      visit(static_cast<std::uint32_t>(first + i + 1), host.databases[first + i],
            qwkNumber(chunk[i]));
  }
}

// The numbers above 0 that members outside the zero group hold after the
// run: how many hold each, and the first record that does. The tables are
// made only once a number is held.
class HeldNumbers {
 public:
  void note(std::uint32_t record, std::int16_t left) {
    if (left <= 0) return;
    if (holders_.empty()) {
      holders_.resize(kHighestNumber + 1);
      first_.resize(kHighestNumber + 1);
    }
    const auto n = static_cast<std::size_t>(left);
    if (holders_[n]++ == 0) first_[n] = record;
  }
  std::uint32_t holders(std::int16_t n) const {
    return holders_.empty() || n <= 0 ? 0 : holders_[static_cast<std::size_t>(n)];
  }
  std::uint32_t first(std::int16_t n) const { return first_[static_cast<std::size_t>(n)]; }

 private:
  std::vector<std::uint32_t> holders_;
  std::vector<std::uint32_t> first_;
};

// The member records that hold numbers after the run, in record order,
// gathered a batch of numbers at a time: one reading of the records for
// each batch, and never more of them in memory than a batch's holders (or
// one number's, where a number alone has more).
class Holders {
 public:
  static constexpr std::size_t kBatch = 64 * 1024;

  Holders(const HeldNumbers& held, const GroupsById& index, recordfile::RecordFile& asLeft,
          const HostImage& host)
      : held_(&held), index_(&index), asLeft_(&asLeft), host_(&host) {}

  std::uint32_t count(std::int16_t n) const { return held_->holders(n); }

  // Gathers the holders of `numbers`, each held and given once.
  void gather(std::span<const std::int16_t> numbers) {
    if (next_.empty()) next_.assign(kHighestNumber + 1, kNone);
    for (std::int16_t n : batch_) next_[slot(n)] = kNone;
    batch_.assign(numbers.begin(), numbers.end());
    std::uint32_t total = 0;
    for (std::int16_t n : batch_) {
      next_[slot(n)] = total;
      total += count(n);
    }
    records_.resize(total);
    forEachAsLeft(
        *asLeft_, *host_, [&](std::uint32_t record, const auto& database, std::int16_t left) {
          if (left > 0 && index_->numberedMember(groupId(database)) && next_[slot(left)] != kNone)
            records_[next_[slot(left)]++] = record;
        });
  }
  // Once gathered, where a number's holders end is where they were put.
  std::span<const std::uint32_t> of(std::int16_t n) const {
    return std::span(records_).subspan(next_[slot(n)] - count(n), count(n));
  }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  static std::size_t slot(std::int16_t n) { return static_cast<std::size_t>(n); }
  const HeldNumbers* held_;
  const GroupsById* index_;
  recordfile::RecordFile* asLeft_;
  const HostImage* host_;
  // By number: where its next holder goes while gathering, or kNone for a
  // number not in the batch (made at need).
  std::vector<std::uint32_t> next_;
  std::vector<std::int16_t> batch_;
  std::vector<std::uint32_t> records_;
};

// What the run does to one database, for its line, from the numbers it gives
// the record (`given`, in the order given).
std::string actionText(const ListedRun& run, std::span<const ListedRun::Given> given,
                       std::uint32_t record, std::uint8_t id, std::int16_t held, std::int16_t left,
                       bool member) {
  std::string numbered;
  if (!given.empty()) {
    numbered = "number as " + number(given.front().number);
    if (given.size() > 1) numbered += ", then " + number(given.back().number);
    if (given.size() > 2)
      numbered += " (" + number(static_cast<std::int64_t>(given.size())) + " turns)";
  }
  if (run.stop && run.stop->record == record)
    return (numbered.empty() ? std::string() : numbered + ", then ") + "Overflow: needs " +
           number(run.stop->needed) + ", the run stops";
  if (!numbered.empty()) return numbered;
  if (run.reached(record, id))
    return numbering::resultOf(held, left) == numbering::Result::zeroed ? "set to 0" : "keep";
  return member ? "not reached" : "leave alone";
}

// The closing counts, each database once.
struct Totals {
  std::size_t databases = 0;
  std::array<std::size_t, 3> results{};  // by numbering::Result
  std::size_t notReached = 0;
  std::size_t inNoGroup = 0;
};

// The table, one line per database; counts the totals and the numbers held
// on the way.
void writeTable(Output& out, const HostImage& host, const ListedRun& run,
                recordfile::RecordFile& asLeft, const GroupsById& index, bool utf8, Totals& totals,
                HeldNumbers& held) {
  std::array<std::string, 256> groupColumn;
  std::size_t groupsWidth = std::string_view("Groups").size();
  std::size_t nameWidth = std::string_view("Name").size();
  for (const auto& database : host.databases) {
    std::string& column = groupColumn[groupId(database)];
    if (column.empty()) column = groupsText(host, index.all[groupId(database)]);
    groupsWidth = std::max(groupsWidth, column.size());
    nameWidth = std::max(nameWidth, numbering::DisplayName(database).size());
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
  line += "  " + std::string(wordsFor(run.mode).column) + "\n";
  out.line(line);

  auto given = run.given.begin();
  totals.databases = host.databases.size();
  forEachAsLeft(asLeft, host, [&](std::uint32_t record, const auto& database, std::int16_t left) {
    const std::uint8_t id = groupId(database);
    const std::int16_t before = qwkNumber(database);
    const auto mine = given;
    while (given != run.given.end() && given->record == record) ++given;
    const bool member = index.numbered[id];
    if (run.reached(record, id))
      ++totals.results[static_cast<std::size_t>(numbering::resultOf(before, left))];
    else if (member) ++totals.notReached;
    else ++totals.inNoGroup;
    if (index.numberedMember(id)) held.note(record, left);

    line.clear();
    padLeft(line, number(record), recordWidth);
    line += "  ";
    padLeft(line, number(id), kIdWidth);
    line += "  ";
    padRight(line, groupColumn[id], groupsWidth);
    line += "  ";
    const numbering::DisplayName name(database);
    appendGlyphs(line, name.view(), utf8);
    line.append(nameWidth - name.size(), ' ');
    line += "  ";
    padLeft(line, number(before), kNumberWidth);
    line += "  ";
    line += actionText(run, std::span(mine, given), record, id, before, left, member);
    line += '\n';
    out.line(line);
  });
}

// The findings, each a line of its own beginning with what kind it is, for
// the records as the run leaves them: counted first, for the line that
// heads them, then written.
class Findings {
 public:
  Findings(const HostImage& host, const ListedRun& run, const GroupsById& index,
           const HeldNumbers& held, recordfile::RecordFile& asLeft, bool utf8)
      : host_(&host),
        run_(&run),
        index_(&index),
        held_(&held),
        holders_(held, index, asLeft, host),
        words_(wordsFor(run.mode)),
        renumbering_(run.mode == numbering::Mode::renumberAll),
        utf8_(utf8) {
    for (std::int64_t n = 1; n <= kHighestNumber; ++n)
      if (held.holders(static_cast<std::int16_t>(n)) > 1)
        duplicates_.push_back(static_cast<std::int16_t>(n));
    std::sort(duplicates_.begin(), duplicates_.end(),
              [&](std::int16_t a, std::int16_t b) { return held.first(a) < held.first(b); });
    for (unsigned id = 0; id < 256; ++id)
      if (index.numberedRecords[id].size() > 1) sharedIds_.push_back(static_cast<std::uint8_t>(id));
    std::sort(sharedIds_.begin(), sharedIds_.end(), [&](std::uint8_t a, std::uint8_t b) {
      return index.numberedRecords[a].front() < index.numberedRecords[b].front();
    });
  }

  std::size_t count() const {
    std::size_t found = duplicates_.size() + sharedIds_.size() + (run_->stop ? 1 : 0) +
                        (host_->groupFileTail > 0) + (host_->databaseFileTail > 0);
    for (std::uint32_t d = 1; d <= host_->databases.size(); ++d)
      if (clashes(d) || zeroGroup(d)) ++found;
    return found;
  }

  void write(Output& out) {
    writeDuplicates(out);
    writeClashes(out);
    for (std::uint32_t d = 1; d <= host_->databases.size(); ++d)
      if (zeroGroup(d)) {
        const std::int16_t n = qwkNumber(database(d));
        line(out, "zero group: " + namedRecords("record", std::span(&d, 1), *host_, utf8_) +
                      " is a member of the zero group (identifier 255) with QWK number " +
                      number(n) + ", and " + std::string(words_.run) +
                      (run_->reached(d, groupId(database(d)))
                           ? " sets it to 0"
                           : " stops at the overflow before it sets it to 0"));
      }
    writeSharedIds(out);
    auto partial = [&](std::string_view file, std::uint32_t tail, std::size_t whole) {
      if (tail == 0) return;
      line(out, "partial record: " + std::string(file) + " ends in " + number(tail) +
                    " bytes of a partial record after record " + number(whole) +
                    ", which is no record to any run and is not listed");
    };
    partial(kGroupFileName, host_->groupFileTail, host_->groups.size());
    partial(kDatabaseFileName, host_->databaseFileTail, host_->databases.size());
    if (run_->stop)
      line(out,
           "overflow: record " + number(run_->stop->record) + " needs QWK number " +
               number(run_->stop->needed) + ", above " + number(kHighestNumber) + ", so " +
               std::string(words_.run) + " stops there with error 6 (Overflow) and leaves it and " +
               plural(run_->stop->laterMembers, "later member", "later members") + " as they are");
  }

 private:
  const numbering::DatabaseRecord& database(std::uint32_t d) const {
    return host_->databases[d - 1];
  }
  // A database in no numbered group with the number a member holds after the run.
  bool clashes(std::uint32_t d) const {
    const std::int16_t n = qwkNumber(database(d));
    return !index_->numbered[groupId(database(d))] && held_->holders(n) > 0;
  }
  bool zeroGroup(std::uint32_t d) const {
    return index_->zeroMember(groupId(database(d))) && qwkNumber(database(d)) != 0;
  }
  static void line(Output& out, const std::string& finding) { out.line("  " + finding + '\n'); }

  void writeDuplicates(Output& out) {
    for (std::size_t i = 0; i < duplicates_.size();) {
      std::size_t end = i;
      for (std::size_t total = 0;
           end < duplicates_.size() &&
           (end == i || total + holders_.count(duplicates_[end]) <= Holders::kBatch);
           ++end)
        total += holders_.count(duplicates_[end]);
      holders_.gather(std::span(duplicates_).subspan(i, end - i));
      for (; i < end; ++i) {
        const std::int16_t n = duplicates_[i];
        const std::string all = holders_.count(n) == 2 ? " both" : " all";
        line(out,
             "duplicate number: " + namedRecords("member record", holders_.of(n), *host_, utf8_) +
                 (renumbering_ ? " would" + all + " have QWK number " + number(n) + " after " +
                                     std::string(words_.run) + ", which stops at the overflow"
                               : all + " have QWK number " + number(n) + ", and " +
                                     std::string(words_.run) + " keeps it for each"));
      }
    }
  }

  // In record order, a batch of records at a time: those whose numbers'
  // holders fit in one gathering.
  void writeClashes(Output& out) {
    std::vector<bool> wanted(kHighestNumber + 1);
    std::vector<std::int16_t> numbers;
    for (std::uint32_t from = 1; from <= host_->databases.size();) {
      numbers.clear();
      std::size_t total = 0;
      std::uint32_t to = from;
      for (; to <= host_->databases.size(); ++to) {
        if (!clashes(to)) continue;
        const std::int16_t n = qwkNumber(database(to));
        if (wanted[static_cast<std::size_t>(n)]) continue;
        if (!numbers.empty() && total + holders_.count(n) > Holders::kBatch) break;
        wanted[static_cast<std::size_t>(n)] = true;
        numbers.push_back(n);
        total += holders_.count(n);
      }
      if (!numbers.empty()) holders_.gather(numbers);
      for (std::int16_t n : numbers) wanted[static_cast<std::size_t>(n)] = false;
      for (std::uint32_t d = from; d < to; ++d) {
        if (!clashes(d)) continue;
        const std::int16_t n = qwkNumber(database(d));
        line(out, "clash: " + namedRecords("record", std::span(&d, 1), *host_, utf8_) +
                      " is in no numbered group but has QWK number " + number(n) +
                      ", the number of " +
                      namedRecords("member record", holders_.of(n), *host_, utf8_) +
                      (renumbering_ ? " after " + std::string(words_.run) : std::string()));
      }
      from = to;
    }
  }

  void writeSharedIds(Output& out) {
    for (std::uint8_t id : sharedIds_) {
      const auto& groups = index_->numberedRecords[id];
      std::string what;
      if (id == numbering::kZeroNumberGroupId)
        what = ", so " + std::string(words_.run) + " sets their members to 0 in the turn of each";
      else if (renumbering_)
        what = ", so " + std::string(words_.run) +
               " numbers their members again in the turn of each, and each keeps the number of "
               "its last turn";
      else
        what = ", so " + std::string(words_.run) +
               " walks their members in the turn of each: it numbers those without a number in "
               "the turn of group record " +
               number(groups.front()) + " and keeps every number in the later turns";
      line(out, "shared identifier: " + records("group record", groups) +
                    " are numbered groups with the same identifier " + number(id) + what);
    }
  }

  const HostImage* host_;
  const ListedRun* run_;
  const GroupsById* index_;
  const HeldNumbers* held_;
  Holders holders_;
  RunWords words_;
  bool renumbering_;
  bool utf8_;
  std::vector<std::int16_t> duplicates_;  // by their first holder
  std::vector<std::uint8_t> sharedIds_;   // by their first numbered group
};

void writeNumbers(Output& out, const ListedRun& run) {
  std::string text = "Highest number in use: ";
  if (run.highest > 1)
    text += number(run.highest) + " (record " + number(run.highestRecord) + ")\n";
  else text += "none above 1\n";

  const std::size_t given = run.given.size();
  text += capitalised(wordsFor(run.mode).run) + " hands out: ";
  if (given == 0) text += "none";
  else if (given == 1) text += number(run.firstNumber);
  else
    text += number(run.firstNumber) + " to " +
            number(run.firstNumber + static_cast<std::int64_t>(given) - 1);
  if (given > 1) text += " (" + number(static_cast<std::int64_t>(given)) + " numbers)";
  if (run.stop)
    text += ", then it needs " + number(run.stop->needed) + " for record " +
            number(run.stop->record) + " and stops with Overflow";
  text += '\n';

  text += "Next number after it: ";
  if (run.nextNumber > kHighestNumber)
    text += "none, " + number(run.nextNumber) + " is above " + number(kHighestNumber) + '\n';
  else
    text += number(run.nextNumber) + " (" + number(kHighestNumber - run.nextNumber + 1) +
            " left up to " + number(kHighestNumber) + ")\n";
  out.line(text);
}

void writeTotals(Output& out, const Totals& totals, std::size_t findings) {
  auto count = [&](numbering::Result result) {
    return number(static_cast<std::int64_t>(totals.results[static_cast<std::size_t>(result)]));
  };
  const std::size_t members = totals.databases - totals.inNoGroup;
  std::string text = "Totals: " + plural(totals.databases, "database", "databases") + ", " +
                     plural(members, "member", "members") + " (" +
                     count(numbering::Result::numbered) + " to number, " +
                     count(numbering::Result::kept) + " kept, " + count(numbering::Result::zeroed) +
                     " set to 0";
  if (totals.notReached > 0)
    text += ", " + number(static_cast<std::int64_t>(totals.notReached)) + " not reached";
  text += "), " + number(static_cast<std::int64_t>(totals.inNoGroup)) + " in no numbered group, " +
          number(static_cast<std::int64_t>(findings)) +
          (findings == 1 ? " finding\n" : " findings\n");
  out.line(text);
}

}  // namespace

std::size_t writeListing(const HostImage& host, const ListedRun& run,
                         recordfile::RecordFile& asLeft, bool utf8, const Write& write) {
  Output out(write);
  const GroupsById index = indexGroups(host);
  Totals totals;
  HeldNumbers held;
  writeTable(out, host, run, asLeft, index, utf8, totals, held);

  Findings findings(host, run, index, held, asLeft, utf8);
  const std::size_t found = findings.count();
  out.line(found == 0 ? "\nFindings: none\n"
                      : "\nFindings: " + number(static_cast<std::int64_t>(found)) + "\n");
  findings.write(out);
  out.line("\n");
  writeNumbers(out, run);
  writeTotals(out, totals, found);
  out.flush();
  return found;
}

}  // namespace qwk::listing
