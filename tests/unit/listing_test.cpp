// The listing on real host files in temporary directories: its text, its
// predictions checked against a real default run, names of every byte, and
// the files it cannot open or read.

#include "listing/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "text/cp437.h"
#include "driver/run.h"
#include "failure/fatal.h"
#include "numbering/host_records.h"
#include "numbering/passes.h"
#include "platform/files.h"
#include "recordfile/record_file.h"
#include "support/faulty_files.h"
#include "support/host_files.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using platform::FileFailure;
using test::Bytes;
using test::Database;
using test::Group;

// What one call of listHost gave: its status and the text it sent to each of its two sinks. `out`
// runs the pieces together, so the places where one piece ended and the next began survive in
// `pieces` alone.
struct Listed {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> pieces;  // as `out` received them
};

Listed list(platform::FileSystem& files, bool utf8 = false, bool renumberAll = false) {
  Listed listed;
  listed.status = listing::listHost(
      files, driver::previewView,
      [&](std::string_view piece) {
        listed.out += piece;
        listed.pieces.emplace_back(piece);
      },
      [&](std::string_view line) { listed.err += line; }, {utf8, renumberAll});
  return listed;
}

// Splits at line feeds and leaves them out. An empty line stays as an empty string, which
// `predictions` takes as the end of the table. Text after the last line feed is dropped: "a\nb"
// gives just "a".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Every name and path in the directory, with each file's bytes.
std::map<fs::path, Bytes> snapshot(const fs::path& dir) {
  std::map<fs::path, Bytes> entries;
  // Regular files alone are read, because opening the FIFO that one test makes would wait for a
  // writer. A directory or FIFO is entered with no bytes, so its appearing or vanishing still
  // changes the map.
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    entries[entry.path()] = entry.is_regular_file() ? test::readFile(entry.path()) : Bytes{};
  return entries;
}

// A temporary directory with the process standing in it, so that the listing finds the host files
// by their bare names. The order of the members matters: `dir` must exist before `here` enters it,
// `here` is destroyed before `dir`, and `files` refers to what `filesOwner` holds.
class ListingTest : public ::testing::Test {
 protected:
  // Puts a whole host in place. A test may call it again, and the next listing then sees the new
  // host.
  void writeHost(const Bytes& groups, const Bytes& databases) {
    test::writeFile(dir / "dbgroup.cfg", groups);
    test::writeFile(dir / "database.cfg", databases);
  }

  test::TempDir dir;
  test::ChangeDirectory here{dir.path()};
  std::unique_ptr<platform::FileSystem> filesOwner = platform::makeHostFileSystem();
  platform::FileSystem& files = *filesOwner;
};

// Appends bytes that make up no whole record, as long as the count is below the record size (131
// bytes for database.cfg). The file is taken by value, so the caller's bytes stay as they were.
Bytes withTail(Bytes file, std::size_t bytes) {
  file.insert(file.end(), bytes, 0x41);
  return file;
}

// A host with each finding once: records 1 and 2 share a number, 3 is in no
// numbered group (only a group of kind F) and has the number of member 4, 5
// is a numbered member of the zero group, group records 4 and 5 are both
// numbered groups with identifier 5 (database 7 is numbered in the turn of
// the first, before group 6's database 6), and database.cfg ends in a
// partial record.
TEST_F(ListingTest, ListsEveryDatabaseAndEachFindingOnce) {
  writeHost(test::groupFile({{'M', 1}, {'F', 2}, {'M', 255}, {'M', 5}, {'M', 5}, {'M', 7}}),
            withTail(test::databaseFile({{"Alpha", 1, 7},
                                         {"Beta", 1, 7},
                                         {"Gamma", 2, 9},
                                         {"Delta", 5, 9},
                                         {"Sysop", 255, 3},
                                         {"Fresh", 7, 0},
                                         {"Twice", 5, -4},
                                         {"Orphan", 9, 0}}),
                     50));
  auto before = snapshot(dir.path());
  Listed listed = list(files);
  EXPECT_EQ(
      listed.out,
      "Record   Id  Groups   Name       QWK  Default run\n"
      "     1    1  1:M      Alpha        7  keep\n"
      "     2    1  1:M      Beta         7  keep\n"
      "     3    2  2:F      Gamma        9  leave alone\n"
      "     4    5  4:M,5:M  Delta        9  keep\n"
      "     5  255  3:M      Sysop        3  set to 0\n"
      "     6    7  6:M      Fresh        0  number as 11\n"
      "     7    5  4:M,5:M  Twice       -4  number as 10\n"
      "     8    9  none     Orphan       0  leave alone\n"
      "\n"
      "Findings: 5\n"
      "  duplicate number: member records 1 (Alpha) and 2 (Beta) both have QWK number 7, and "
      "a default run keeps it for each\n"
      "  clash: record 3 (Gamma) is in no numbered group but has QWK number 9, the number of "
      "member record 4 (Delta)\n"
      "  zero group: record 5 (Sysop) is a member of the zero group (identifier 255) with QWK "
      "number 3, and a default run sets it to 0\n"
      "  shared identifier: group records 4 and 5 are numbered groups with the same "
      "identifier 5, so a default run walks their members in the turn of each: it numbers "
      "those without a number in the turn of group record 4 and keeps every number in the "
      "later turns\n"
      "  partial record: database.cfg ends in 50 bytes of a partial record after record 8, "
      "which is no record to any run and is not listed\n"
      "\n"
      "Highest number in use: 9 (record 3)\n"
      "A default run hands out: 10 to 11 (2 numbers)\n"
      "Next number after it: 12 (32756 left up to 32767)\n"
      "Totals: 8 databases, 6 members (2 to number, 3 kept, 1 set to 0), 2 in no numbered "
      "group, 5 findings\n");
  EXPECT_EQ(listed.status, listing::kFindings);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(snapshot(dir.path()), before) << "a listing writes and creates nothing";
}

// Overflow strikes in the order of the walk, not of the file: group 1's
// databases 1, 2 and 4 come before group 2's database 3.
TEST_F(ListingTest, ShowsWhereADefaultRunWouldOverflow) {
  writeHost(withTail(test::groupFile({{'M', 1}, {'M', 2}}), 10),
            test::databaseFile({{"One", 1, 32766}, {"Two", 1, 0}, {"Three", 2, 0}, {"Four", 1, 0}}));
  Listed listed = list(files);
  EXPECT_EQ(listed.out,
            "Record   Id  Groups  Name      QWK  Default run\n"
            "     1    1  1:M     One     32766  keep\n"
            "     2    1  1:M     Two         0  number as 32767\n"
            "     3    2  2:M     Three       0  not reached\n"
            "     4    1  1:M     Four        0  Overflow: needs 32768, the run stops\n"
            "\n"
            "Findings: 2\n"
            "  partial record: dbgroup.cfg ends in 10 bytes of a partial record after record 2, "
            "which is no record to any run and is not listed\n"
            "  overflow: record 4 needs QWK number 32768, above 32767, so a default run stops "
            "there with error 6 (Overflow) and leaves it and 1 later member as they are\n"
            "\n"
            "Highest number in use: 32766 (record 1)\n"
            "A default run hands out: 32767, then it needs 32768 for record 4 and stops with "
            "Overflow\n"
            "Next number after it: none, 32768 is above 32767\n"
            "Totals: 4 databases, 4 members (1 to number, 1 kept, 0 set to 0, 2 not reached), 0 "
            "in no numbered group, 2 findings\n");
  EXPECT_EQ(listed.status, listing::kFindings);
}

TEST_F(ListingTest, AHostWithNothingToSayEndsWithStatusZero) {
  // `numbers` ends in a line feed, so "hands out: 2" cannot match a longer text such as a range
  // that starts with 2. In the second case C and D are in no numbered group, but their number is
  // 0, so they give no clash. In the third no number is in use, and a default run then starts at
  // 2, not 1.
  struct Case {
    const char* what;
    Bytes groups;
    Bytes databases;
    const char* numbers;
  } cases[] = {
      {"empty files", {}, {}, "A default run hands out: none\n"},
      {"every member numbered", test::groupFile({{'M', 1}, {'L', 2}}),
       test::databaseFile({{"A", 1, 1}, {"B", 1, 2}, {"C", 2, 0}, {"D", 3, 0}}),
       "A default run hands out: none\n"},
      {"one to number", test::groupFile({{'M', 1}}), test::databaseFile({{"A", 1, 0}}),
       "A default run hands out: 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeHost(c.groups, c.databases);
    Listed listed = list(files);
    EXPECT_EQ(listed.status, listing::kNoFindings);
    // The line feed in front ties the text to the start of a line, and "none" stands where a count
    // would.
    EXPECT_NE(listed.out.find("\nFindings: none\n"), std::string::npos);
    EXPECT_NE(listed.out.find(c.numbers), std::string::npos);
    EXPECT_EQ(listed.err, "");
  }
}

// A run with /N renumbers the members of groups sharing an identifier in
// the turn of each group, and the findings say what that run leaves.
TEST_F(ListingTest, ForecastsARenumberingRun) {
  writeHost(
      test::groupFile({{'M', 1}, {'M', 5}, {'M', 255}, {'M', 5}, {'M', 5}}),
      test::databaseFile(
          {{"Alpha", 1, 7}, {"Beta", 5, 0}, {"Gamma", 2, 6}, {"Sysop", 255, 3}, {"Delta", 5, 9}}));
  Listed listed = list(files, false, true);
  EXPECT_EQ(listed.out,
            "Record   Id  Groups       Name      QWK  Run with /N\n"
            "     1    1  1:M          Alpha       7  number as 1\n"
            "     2    5  2:M,4:M,5:M  Beta        0  number as 2, then 6 (3 turns)\n"
            "     3    2  none         Gamma       6  leave alone\n"
            "     4  255  3:M          Sysop       3  set to 0\n"
            "     5    5  2:M,4:M,5:M  Delta       9  number as 3, then 7 (3 turns)\n"
            "\n"
            "Findings: 3\n"
            "  clash: record 3 (Gamma) is in no numbered group but has QWK number 6, the number "
            "of member record 2 (Beta) after a run with /N\n"
            "  zero group: record 4 (Sysop) is a member of the zero group (identifier 255) with "
            "QWK number 3, and a run with /N sets it to 0\n"
            "  shared identifier: group records 2, 4 and 5 are numbered groups with the same "
            "identifier 5, so a run with /N numbers their members again in the turn of each, and "
            "each keeps the number of its last turn\n"
            "\n"
            "Highest number in use: 9 (record 5)\n"
            "A run with /N hands out: 1 to 7 (7 numbers)\n"
            "Next number after it: 8 (32760 left up to 32767)\n"
            "Totals: 5 databases, 4 members (3 to number, 0 kept, 1 set to 0), 1 in no numbered "
            "group, 3 findings\n");
  EXPECT_EQ(listed.status, listing::kFindings);

  // The default run of the same host, for the words of each mode.
  listed = list(files);
  EXPECT_NE(listed.out.find("  shared identifier: group records 2, 4 and 5 are numbered groups "
                            "with the same identifier 5, so a default run walks their members in "
                            "the turn of each: it numbers those without a number in the turn of "
                            "group record 2 and keeps every number in the later turns\n"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("     2    5  2:M,4:M,5:M  Beta        0  number as 10\n"),
            std::string::npos)
      << listed.out;
}

// Three records with one number read "all have", where two read "both have" in the test of every
// finding. A count of 1 takes the singular, while 0 keeps the plural, as in "0 findings".
TEST_F(ListingTest, NamesTheDatabasesOfAFindingAndCountsInTheSingular) {
  writeHost(test::groupFile({{'M', 1}}),
            test::databaseFile({{"One", 1, 4}, {"Two", 1, 4}, {"Three", 1, 4}}));
  Listed listed = list(files);
  EXPECT_NE(listed.out.find("  duplicate number: member records 1 (One), 2 (Two) and 3 (Three) "
                            "all have QWK number 4, and a default run keeps it for each\n"),
            std::string::npos)
      << listed.out;
  writeHost(test::groupFile({{'M', 1}}), test::databaseFile({{"One", 1, 4}}));
  listed = list(files);
  EXPECT_TRUE(listed.out.ends_with(
      "Totals: 1 database, 1 member (0 to number, 1 kept, 0 set to 0), 0 in no numbered group, "
      "0 findings\n"))
      << listed.out;
}

// The holders of shared numbers are gathered a batch at a time, 65536
// records at the most: here three members hold each of 21900 numbers and a
// database outside the groups holds each of them too, so the duplicates and
// the clashes each take two batches, and every finding still names all.
TEST_F(ListingTest, NamesEveryHolderOfASharedNumberOnAHostOfManyHolders) {
  constexpr int kNumbers = 21900;
  std::vector<Database> databases;
  for (int copy = 0; copy < 4; ++copy)
    for (int n = 1; n <= kNumbers; ++n)
      databases.push_back({"D" + std::to_string(copy * kNumbers + n),
                           static_cast<std::uint8_t>(copy < 3 ? 1 : 2),
                           static_cast<std::int16_t>(n)});
  writeHost(test::groupFile({{'M', 1}}), test::databaseFile(databases));
  const Listed listed = list(files);
  std::string expected = "\nFindings: " + std::to_string(2 * kNumbers) + "\n";
  auto holders = [&](int n) {
    auto named = [](int record) {
      return std::to_string(record) + " (D" + std::to_string(record) + ")";
    };
    return "member records " + named(n) + ", " + named(kNumbers + n) + " and " +
           named(2 * kNumbers + n);
  };
  for (int n = 1; n <= kNumbers; ++n)
    expected += "  duplicate number: " + holders(n) + " all have QWK number " + std::to_string(n) +
                ", and a default run keeps it for each\n";
  for (int n = 1; n <= kNumbers; ++n) {
    const int record = 3 * kNumbers + n;
    expected += "  clash: record " + std::to_string(record) + " (D" + std::to_string(record) +
                ") is in no numbered group but has QWK number " + std::to_string(n) +
                ", the number of " + holders(n) + "\n";
  }
  EXPECT_NE(listed.out.find(expected + "\n"), std::string::npos);
}

// The listing's line for each database, parsed: what it says the run would
// leave in that record.
struct Prediction {
  // The wording of the last column without its numbers: "number as", "keep", "leave alone", "set
  // to 0" or "not reached". It is empty for a record at which the run stops before giving it a
  // number.
  std::string action;
  std::int16_t number = 0;  // for "number as": the last number given
  bool overflow = false;    // the run stops at this record
};

// Reads the table of a listing into one entry per record, so that entry i is record i + 1. Text
// that does not fit the known wording is reported as a test failure here, not skipped.
std::vector<Prediction> predictions(const std::string& out) {
  // The `.*` is greedy, so the number captured is the last one with two blanks on both sides. That
  // is the QWK column even if a database name holds digits or double blanks, since the action
  // after it has no double blank.
  static const std::regex line(R"(^ *(\d+) .*  (-?\d+)  (.*)$)");
  // Group 1 is the first number given and group 3 the last; group 3 takes part only in rows such
  // as "number as 2, then 6 (3 turns)".
  static const std::regex numbered(R"(^number as (\d+)(, then (\d+))?( \(\d+ turns\))?$)");
  std::vector<Prediction> found;
  for (const auto& text : linesOf(out)) {
    std::smatch match;
    // The first empty line ends the table. The findings after it are not rows and must not be
    // parsed as such.
    if (text.empty()) break;
    if (!std::regex_match(text, match, line)) continue;  // the header
    EXPECT_EQ(std::stoul(match[1]), found.size() + 1) << text;
    std::string action = match[3];
    Prediction p;
    if (auto at = action.find("Overflow: needs "); at != std::string::npos) {
      // In "number as 5, then Overflow: needs 32768, ..." the word Overflow is at offset 18.
      // Taking off the 7 characters of ", then " leaves the first 11, "number as 5", which the
      // pattern below can match.
      p.overflow = true;
      // Numbered in earlier turns: "number as 5, then Overflow: ...".
      action = at == 0 ? "" : action.substr(0, at - std::string(", then ").size());
    }
    std::smatch number;
    if (std::regex_match(action, number, numbered)) {
      p.action = "number as";
      // The last number given is what the record holds afterwards, so "number as 2, then 6 (3
      // turns)" yields 6.
      p.number = static_cast<std::int16_t>(std::stoi(number[3].matched ? number[3] : number[1]));
    } else {
      EXPECT_TRUE(action == "keep" || action == "leave alone" || action == "set to 0" ||
                  action == "not reached" || (p.overflow && action.empty()))
          << text;
      p.action = action;
    }
    found.push_back(p);
  }
  return found;
}

// Random hosts: few identifiers so that groups share them, kinds M and
// others, identifier 255, numbers in use both low and near the top.
std::pair<Bytes, Bytes> randomHost(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::uint8_t ids[] = {1, 2, 3, 4, 5, 255};
  std::vector<Group> groups;
  for (int g = 0, count = 2 + pick(10); g < count; ++g)
    groups.push_back({"MMMFL"[pick(5)], ids[pick(6)]});
  std::vector<Database> databases;
  // Odd seeds leave a few hundred numbers: some of those hosts run out.
  const int top = seed % 2 == 0 ? 200 : 32767 - 150;
  for (int d = 0, count = 500 + pick(2000); d < count; ++d) {
    int n = pick(4) == 0 ? 0 : pick(3) == 0 ? -pick(5) : top - pick(600);
    databases.push_back({"db" + std::to_string(d),
                         static_cast<std::uint8_t>(pick(7) == 0 ? 9 : ids[pick(6)]),
                         static_cast<std::int16_t>(n)});
  }
  return {test::groupFile(groups), test::databaseFile(databases)};
}

// Whatever the host, the listing says exactly what a real run of either
// mode then does to each record, and that run overflows exactly when and
// where the listing says.
TEST_F(ListingTest, PredictsWhatARealRunOfEitherModeDoes) {
  std::vector<std::pair<Bytes, Bytes>> hosts;
  hosts.emplace_back(test::groupFile({{'M', 1}, {'F', 2}, {'M', 255}, {'M', 5}, {'M', 5}}),
                     test::databaseFile({{"A", 1, 7}, {"B", 2, 0}, {"C", 5, 0}, {"D", 255, 3}}));
  for (unsigned seed = 1; seed <= 12; ++seed) hosts.push_back(randomHost(seed));
  {
    // A renumbering run that overflows in the last of twelve turns over the
    // same members, with members of another group it never reaches.
    std::vector<Group> groups(12, Group{'M', 1});
    groups.push_back({'M', 2});
    std::vector<Database> databases;
    for (int d = 0; d < 2800; ++d)
      databases.push_back({"m" + std::to_string(d), static_cast<std::uint8_t>(d % 100 == 0 ? 2 : 1),
                           static_cast<std::int16_t>(d % 7)});
    hosts.emplace_back(test::groupFile(groups), test::databaseFile(databases));
  }
  for (bool renumber : {false, true}) {
    for (std::size_t h = 0; h < hosts.size(); ++h) {
      SCOPED_TRACE((renumber ? "/N, host " : "default, host ") + std::to_string(h));
      const auto& [groups, databases] = hosts[h];
      writeHost(groups, databases);
      Listed listed = list(files, false, renumber);
      ASSERT_EQ(listed.err, "");
      for (const auto& piece : listed.pieces) EXPECT_EQ(piece.back(), '\n');
      auto predicted = predictions(listed.out);
      ASSERT_EQ(predicted.size(), databases.size() / 131);

      int error = 0;
      std::size_t stoppedAt = 0;
      std::size_t written = 0;
      {
        numbering::HostFiles host(files);
        host.open(numbering::HostFile::groups, host.find(numbering::HostFile::groups));
        host.open(numbering::HostFile::databases, host.find(numbering::HostFile::databases));
        auto count = [&](const auto&) { ++written; };
        try {
          if (renumber) numbering::renumberAll(host, count);
          else numbering::assignMissing(host, count);
        } catch (const failure::FatalError& failure) {
          error = failure.errorNumber;
          // "...: record 40123: a QWK number above 32767 is needed"
          std::smatch match;
          if (std::regex_search(failure.detail, match, std::regex("record (\\d+):")))
            stoppedAt = std::stoul(match[1]);
        }
      }
      std::size_t overflowAt = 0;
      Bytes after = test::readFile(dir / "database.cfg");
      for (std::size_t r = 1; r <= predicted.size(); ++r) {
        const auto& p = predicted[r - 1];
        std::int16_t was = test::numberOf(databases, r);
        std::int16_t now = test::numberOf(after, r);
        if (p.overflow) overflowAt = r;
        std::int16_t expected = p.action == "number as"  ? p.number
                                : p.action == "set to 0" ? std::int16_t{0}
                                                         : was;
        EXPECT_EQ(now, expected) << "record " << r << ": " << p.action;
      }
      EXPECT_EQ(error, overflowAt != 0 ? failure::kOverflow : 0);
      EXPECT_EQ(stoppedAt, overflowAt);
      EXPECT_EQ(listed.out.find("  overflow: ") != std::string::npos, overflowAt != 0);
      if (h + 1 == hosts.size() && renumber) {
        EXPECT_NE(overflowAt, 0u) << "the last host overflows";
      }
    }
  }
}

// The display column at which each line's text after the name begins,
// counting one column per character (UTF-8 sequences count once).
std::size_t columnOf(const std::string& line, std::size_t byteOffset) {
  std::size_t column = 0;
  // A UTF-8 continuation byte has the form 10xxxxxx and adds 0; any other byte adds 1. The three
  // bytes E2 96 91 thus count as one column. The offset must not go past the end of the line.
  for (std::size_t i = 0; i < byteOffset; ++i)
    column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return column;
}

TEST_F(ListingTest, NamesOfEveryByteShowAsTheirGlyphsInAlignedColumns) {
  std::string controls;
  for (int b = 0; b < 32; ++b) controls += static_cast<char>(b);
  const std::vector<std::string> names = {
      controls,  // 0x00-0x1F: 32 bytes, the whole field
      "\x1B[2J\x7F\x9B"
      "1m\xFF",                           // escape sequences, DEL, CSI, 0xFF
      "\x80\x81\xB0\xC9\xCD\xE0\xFE   ",  // high bytes; trailing blanks dropped
      "  inner  blanks  ",
      "",
  };
  std::vector<Database> databases;
  for (const auto& name : names) databases.push_back({name, 1, 0});
  // A kind byte that is a control shows as its value.
  writeHost(test::groupFile({{'M', 1}, {'\x1B', 1}}), test::databaseFile(databases));

  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    Listed listed = list(files, utf8);
    for (unsigned char byte : listed.out) {
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte);
      if (!utf8) {
        EXPECT_LT(byte, 0x80) << "byte " << int(byte);
      }
    }
    if (utf8) {
      // No C1 control either: U+0080 to U+009F are C2 80 to C2 9F.
      for (std::size_t i = 0; i + 1 < listed.out.size(); ++i)
        EXPECT_FALSE(listed.out[i] == '\xC2' &&
                     static_cast<unsigned char>(listed.out[i + 1]) < 0xA0);
    }
    auto lines = linesOf(listed.out);
    ASSERT_GE(lines.size(), names.size() + 1);
    const std::size_t qwkEnd = columnOf(lines[0], lines[0].find("QWK") + 3);
    for (std::size_t d = 0; d < names.size(); ++d) {
      const std::string& line = lines[d + 1];
      std::size_t numberEnd = line.rfind("  number as ");
      ASSERT_NE(numberEnd, std::string::npos) << line;
      EXPECT_EQ(columnOf(line, numberEnd), qwkEnd) << line;
      EXPECT_NE(line.find("1:M,2:<1B>"), std::string::npos) << line;

      std::string name = names[d];
      name.erase(name.find_last_not_of(' ') + 1);
      std::string glyphs;
      for (unsigned char byte : name)
        glyphs += utf8 ? std::string(text::cp437Utf8(byte)) : std::string(1, text::cp437Ascii(byte));
      std::size_t at = line.find("1:M,2:<1B>  ") + 12;
      EXPECT_EQ(line.substr(at, glyphs.size()), glyphs) << line;
    }
  }
}

TEST_F(ListingTest, AReadOnlyHostListsAndStaysAsItWas) {
  writeHost(test::groupFile({{'M', 1}}), test::databaseFile({{"A", 1, 0}, {"B", 1, 0}}));
  for (const char* name : {"dbgroup.cfg", "database.cfg"})
    fs::permissions(dir / name,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  auto before = snapshot(dir.path());
  Listed listed = list(files);
  EXPECT_EQ(listed.status, listing::kNoFindings);
  EXPECT_NE(listed.out.find("     2    1  1:M     B          0  number as 3\n"), std::string::npos)
      << listed.out;
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A file that is missing is not created, and no other failure leaves a
// trace: nothing goes to standard output, one line to standard error.
TEST_F(ListingTest, AHostFileThatCannotBeOpenedIsReportedAndNothingIsCreated) {
  const Bytes groups = test::groupFile({{'M', 1}});
  const Bytes databases = test::databaseFile({{"A", 1, 0}});
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int status;
    const char* file;  // the one the line names; the reason is the system's
  } cases[] = {
      {"no dbgroup.cfg", [&] { test::writeFile(dir / "database.cfg", databases); }, 53,
       "dbgroup.cfg"},
      {"no database.cfg", [&] { test::writeFile(dir / "dbgroup.cfg", groups); }, 53, "database.cfg"},
      {"neither file", [] {}, 53, "dbgroup.cfg"},
      {"a directory in the place of database.cfg",
       [&] {
         test::writeFile(dir / "dbgroup.cfg", groups);
         fs::create_directory(dir / "database.cfg");
       },
       75, "database.cfg"},
#ifndef _WIN32
      {"a FIFO in the place of dbgroup.cfg",
       [&] {
         ::mkfifo((dir / "dbgroup.cfg").c_str(), 0666);
         test::writeFile(dir / "database.cfg", databases);
       },
       75, "dbgroup.cfg"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "dbgroup.cfg");
    fs::remove_all(dir / "database.cfg");
    c.arrange();
    auto before = snapshot(dir.path());
    Listed listed = list(files);
    EXPECT_EQ(listed.status, c.status);
    const std::string start = "qwkassign: " + std::string(c.file) + ": cannot open for reading: ";
    const std::string end = " [error " + std::to_string(c.status) + "]\n";
    EXPECT_EQ(listed.err.substr(0, start.size()), start) << listed.err;
    EXPECT_GT(listed.err.size(), start.size() + end.size()) << "a reason";
    EXPECT_TRUE(listed.err.ends_with(end)) << listed.err;
    EXPECT_EQ(std::count(listed.err.begin(), listed.err.end(), '\n'), 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// What the machine cannot do at will: a missing directory (the current
// directory always exists here), refusals and device errors at each step.
TEST_F(ListingTest, EachFailingRequestEndsWithItsErrorNumber) {
  writeHost(test::groupFile({{'M', 1}}), test::databaseFile({{"A", 1, 0}}));
  auto before = snapshot(dir.path());
  using test::Request;
  struct Case {
    Request request;
    std::size_t nth;  // of that kind
    FileFailure failure;
    int status;
    const char* err;
  } cases[] = {
      {Request::openReadOnly, 1, FileFailure::pathNotFound, 76,
       "qwkassign: dbgroup.cfg: cannot open for reading: its directory does not exist [error "
       "76]\n"},
      {Request::openReadOnly, 2, FileFailure::sharingViolation, 70,
       "qwkassign: database.cfg: cannot open for reading: another program holds it exclusively "
       "[error 70]\n"},
      {Request::openReadOnly, 2, FileFailure::notReady, 71,
       "qwkassign: database.cfg: cannot open for reading: the drive or medium is not ready "
       "[error 71]\n"},
      {Request::length, 2, FileFailure::ioError, 57,
       "qwkassign: database.cfg: cannot find its length: an input/output error [error 57]\n"},
      {Request::readAt, 1, FileFailure::lockViolation, 70,
       "qwkassign: dbgroup.cfg: record 1: cannot read: another program has locked that part of it "
       "[error 70]\n"},
      {Request::readAt, 2, FileFailure::ioError, 57,
       "qwkassign: database.cfg: record 1: cannot read: an input/output error [error 57]\n"},
      {Request::close, 1, FileFailure::ioError, 57,
       "qwkassign: database.cfg: cannot close: an input/output error [error 57]\n"},
  };
  for (const auto& c : cases) {
    auto fail = test::failNth(c.request, c.nth, {c.failure, std::nullopt});
    test::FaultyFileSystem faulty([&](Request request, std::size_t n) {
      EXPECT_NE(request, Request::openShared) << "opened for writing";
      EXPECT_NE(request, Request::createEmpty) << "created a file";
      EXPECT_NE(request, Request::writeAt) << "wrote";
      return fail(request, n);
    });
    Listed listed = list(faulty);
    EXPECT_EQ(listed.status, c.status) << c.err;
    EXPECT_EQ(listed.err, c.err);
    EXPECT_EQ(listed.out, "");
  }
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
}  // namespace qwk
