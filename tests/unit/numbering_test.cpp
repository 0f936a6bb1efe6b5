// The two numbering passes over real host files in a temporary directory,
// and over the checking files in memory that the fuzzer uses too.

#include "numbering/passes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "failure/fatal.h"
#include "numbering/host_records.h"
#include "platform/files.h"
#include "support/faulty_files.h"
#include "support/host_files.h"
#include "support/memory_files.h"
#include "support/record_bytes.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

using numbering::NumberingOutcome;
using Kind = NumberingOutcome::Kind;
using test::Database;
using test::Group;

// Picks the pass that runPassOn runs: assign calls assignMissing, renumber calls renumberAll.
enum class Mode { assign, renumber };

// What one run leaves behind. `outcomes` and `visits` grow together, one entry each per callback,
// so the entries at the same index describe the same visit. runPassOn fills these two and `error`;
// the number and byte fields stay empty until readBack is called.
struct PassRun {
  std::vector<NumberingOutcome> outcomes;  // what they show
  // Which record each outcome is of, and the number the walk found in it.
  std::vector<std::pair<std::int64_t, std::int16_t>> visits;
  // In file order, not walk order: record n is at index n - 1.
  std::vector<std::int16_t> numbers;  // of every database record afterwards
  test::Bytes databaseBytes;
  // The errorNumber of the FatalError that ended the pass, or 0 when it ran to its end.
  int error = 0;
};

// Runs one pass on the host files of `files` and gives what it showed; the
// caller reads the files back.
PassRun runPassOn(platform::FileSystem& files, Mode mode) {
  numbering::HostFiles host(files);
  host.open(numbering::HostFile::groups, host.find(numbering::HostFile::groups));
  host.open(numbering::HostFile::databases, host.find(numbering::HostFile::databases));
  PassRun run;
  // Moves the record and the number found into `visits` and sets both to 0 in the outcome. What is
  // left can then be compared with the outcomes built by numbered, kept and zeroed, which state
  // only kind, number and name.
  auto show = [&](NumberingOutcome outcome) {
    run.visits.emplace_back(outcome.record, outcome.before);
    outcome.record = 0;
    outcome.before = 0;
    run.outcomes.push_back(std::move(outcome));
  };
  // The callback writes straight into `run`, so outcomes shown before a fatal error are kept. The
  // overflow tests count them.
  try {
    if (mode == Mode::assign) numbering::assignMissing(host, show);
    else numbering::renumberAll(host, show);
  } catch (const failure::FatalError& error) {
    run.error = error.errorNumber;
  }
  // Outside the try block, so the files are closed after a fatal error too, before the caller
  // reads them back. An error raised by the closing itself is not recorded in `run` but leaves
  // this function.
  host.closeOpen();
  return run;
}

void readBack(PassRun& run, test::Bytes databases) {
  run.databaseBytes = std::move(databases);
  // Records are 131 bytes long and counted from 1, and only whole ones yield a number. A file of
  // 261 bytes gives one: 131 fits, 262 does not.
  for (std::size_t n = 1; n * 131 <= run.databaseBytes.size(); ++n)
    run.numbers.push_back(test::numberOf(run.databaseBytes, n));
}

// Runs a pass on disk. Both files are written under the names the host files are looked up by, in
// a directory made current first, and the database is read back only after runPassOn has closed
// it.
PassRun runPass(Mode mode, const test::Bytes& groups, const test::Bytes& databases) {
  test::TempDir dir;
  test::ChangeDirectory here(dir.path());
  test::writeFile(dir / "dbgroup.cfg", groups);
  test::writeFile(dir / "database.cfg", databases);
  std::unique_ptr<platform::FileSystem> filesOwner = platform::makeHostFileSystem();
  platform::FileSystem& files = *filesOwner;
  PassRun run = runPassOn(files, mode);
  EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), groups) << "the group file is only read";
  readBack(run, test::readFile(dir / "database.cfg"));
  return run;
}

// The same pass on the files in memory, which refuse any request outside
// the rules (a read of part of a record, a write of more than a number).
PassRun runPassInMemory(Mode mode, const test::Bytes& groups, const test::Bytes& databases) {
  // Goes through the same runPassOn as the disk run, so only the file system underneath differs
  // and the two results can be compared directly.
  test::MemoryFiles files(groups, databases);
  PassRun run = runPassOn(files, mode);
  EXPECT_EQ(files.groups(), groups);
  readBack(run, files.databases());
  return run;
}

// These three helpers give kind, number and name and leave out the record and the number found,
// which runPassOn has moved to `visits`.
NumberingOutcome numbered(const char* name, std::int16_t n) { return {Kind::numbered, n, name}; }
NumberingOutcome kept(const char* name) { return {Kind::kept, 0, name}; }
NumberingOutcome zeroed(const char* name) { return {Kind::zeroed, 0, name}; }

// One row of the table. `numbers` follows the order of `databases` in the file, while `outcomes`
// follows the walk, so the two lists may be ordered differently.
struct PassCase {
  const char* what;
  Mode mode;
  // Each group is its kind and its identifier. Each database is its name, its group identifier and
  // its old number, which may be left out.
  std::vector<Group> groups;
  std::vector<Database> databases;
  std::vector<std::int16_t> numbers;
  std::vector<NumberingOutcome> outcomes;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the case in its
// messages.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.what; }

// A case's name as a test name: its words run together, each capitalised,
// without the punctuation ("a shared group id: ..." is ASharedGroupId...).
std::string testName(std::string_view what) {
  std::string name;
  bool wordStart = true;
  for (char c : what) {
    // The cast matters because isalnum and toupper are undefined for negative values other than
    // EOF, which a signed char can hold.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      wordStart = true;
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = false;
  }
  return name;
}

class PassTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassTest, NumbersAndShowsAsTheRulesSay) {
  const auto& c = GetParam();
  PassRun run = runPass(c.mode, test::groupFile(c.groups), test::databaseFile(c.databases));
  EXPECT_EQ(run.error, 0);
  EXPECT_EQ(run.numbers, c.numbers);
  EXPECT_EQ(run.outcomes, c.outcomes);
  // Every byte but the number is written back as it was.
  test::Bytes expected = test::databaseFile(c.databases);
  // Starts from the input file and replaces just the numbers, so the comparison below fails if the
  // pass changes any other byte, or the length.
  for (std::size_t n = 1; n <= c.numbers.size(); ++n)
    expected = test::withNumber(expected, n, c.numbers[n - 1]);
  EXPECT_EQ(run.databaseBytes, expected);

  // The disk run has already been checked against the table, so here it serves as the expected
  // result for the run in memory.
  PassRun inMemory =
      runPassInMemory(c.mode, test::groupFile(c.groups), test::databaseFile(c.databases));
  EXPECT_EQ(inMemory.outcomes, run.outcomes);
  EXPECT_EQ(inMemory.databaseBytes, run.databaseBytes);
}

// The walk takes the groups of kind M in file order and, for each, its databases in file order. In
// the first case group 1 comes first, so records 2, 3 and 1 get 2, 3 and 4. Assigning continues
// from the highest number in the whole file, members or not: OUTSIDE holds 40, so MEMBER gets 41.
// Databases of group 255 are set to 0 and use up no number. Two groups sharing an identifier visit
// their databases twice, so renumbering two databases hands out 1 to 4 and leaves 3 and 4.
INSTANTIATE_TEST_SUITE_P(
    Rules, PassTest,
    ::testing::Values(
        PassCase{"unnumbered databases get 2, 3, 4 in walk order",
                 Mode::assign,
                 {{'M', 1}, {'M', 2}},
                 {{"B-ONE", 2}, {"A-ONE", 1}, {"A-TWO", 1}},
                 {4, 2, 3},
                 {numbered("A-ONE", 2), numbered("A-TWO", 3), numbered("B-ONE", 4)}},
        PassCase{"renumbering starts at 1 and ignores old numbers",
                 Mode::renumber,
                 {{'M', 1}, {'M', 2}},
                 {{"B-ONE", 2, 9}, {"A-ONE", 1, 7}, {"A-TWO", 1, 0}},
                 {3, 1, 2},
                 {numbered("A-ONE", 1), numbered("A-TWO", 2), numbered("B-ONE", 3)}},
        PassCase{"numbers in use are kept, new ones follow the highest",
                 Mode::assign,
                 {{'M', 1}},
                 {{"THREE", 1, 3}, {"NEW1", 1, 0}, {"NINE", 1, 9}, {"NEW2", 1, 0}},
                 {3, 10, 9, 11},
                 {kept("THREE"), numbered("NEW1", 10), kept("NINE"), numbered("NEW2", 11)}},
        PassCase{"negative numbers count as none",
                 Mode::assign,
                 {{'M', 1}},
                 {{"MINUS1", 1, -1}, {"MIN", 1, -32768}, {"ONE", 1, 1}},
                 {2, 3, 1},
                 {numbered("MINUS1", 2), numbered("MIN", 3), kept("ONE")}},
        PassCase{"lower-case m and non-members take no part, but raise the highest",
                 Mode::assign,
                 {{'m', 1}, {'M', 2}, {'X', 255}},
                 {{"LOWER", 1, 0}, {"OUTSIDE", 7, 40}, {"MEMBER", 2, 0}, {"NOTZERO", 255, 5}},
                 {0, 40, 41, 5},
                 {numbered("MEMBER", 41)}},
        PassCase{"the zero group is zeroed on every run, its numbers still count",
                 Mode::assign,
                 {{'M', 255}, {'M', 1}},
                 {{"ZERO-FOUR", 255, 4}, {"ZERO-NONE", 255, 0}, {"PLAIN", 1, 0}},
                 {0, 0, 5},
                 {zeroed("ZERO-FOUR"), zeroed("ZERO-NONE"), numbered("PLAIN", 5)}},
        PassCase{"the zero group under renumbering uses no number",
                 Mode::renumber,
                 {{'M', 1}, {'M', 255}, {'M', 2}},
                 {{"Z", 255, 3}, {"A", 1, 3}, {"B", 2, 0}},
                 {0, 1, 2},
                 {numbered("A", 1), zeroed("Z"), numbered("B", 2)}},
        PassCase{"a shared group id is walked once per group: renumbered twice",
                 Mode::renumber,
                 {{'M', 1}, {'M', 1}},
                 {{"SHARED", 1, 0}, {"OTHER", 1, 0}},
                 {3, 4},
                 {numbered("SHARED", 1), numbered("OTHER", 2), numbered("SHARED", 3),
                  numbered("OTHER", 4)}},
        PassCase{"a shared group id: numbered on the first visit, kept on the second",
                 Mode::assign,
                 {{'M', 1}, {'M', 1}},
                 {{"SHARED", 1, 0}, {"HELD", 1, 6}},
                 {7, 6},
                 {numbered("SHARED", 7), kept("HELD"), kept("SHARED"), kept("HELD")}},
        PassCase{"duplicates and gaps stay as they are",
                 Mode::assign,
                 {{'M', 0}},
                 {{"SEVEN", 0, 7}, {"AGAIN", 0, 7}},
                 {7, 7},
                 {kept("SEVEN"), kept("AGAIN")}},
        PassCase{"names keep leading blanks and control bytes, lose trailing blanks",
                 Mode::renumber,
                 {{'M', 3}},
                 {{std::string("  a\0b\x1b\xff  ", 9), 3, 0}, {"", 3, 0}},
                 {1, 2},
                 {NumberingOutcome{Kind::numbered, 1, std::string("  a\0b\x1b\xff", 7)},
                  numbered("", 2)}}),
    [](const auto& info) { return testName(info.param.what); });

// The record of every outcome and the number found in it on that visit: a
// member of two groups sharing an identifier is visited twice, and the
// second visit finds the number the first one gave.
TEST(PassVisitTest, EachOutcomeNamesItsRecordAndTheNumberFoundThere) {
  // Record 1 belongs to group 7, which has no group record, so it appears in neither list. Records
  // 2 and 4 are walked once for each of the two groups numbered 1, with record 3 of group 255 in
  // between.
  const auto groups = test::groupFile({{'M', 1}, {'M', 255}, {'M', 1}});
  const auto databases =
      test::databaseFile({{"OUT", 7, 3}, {"A", 1, 9}, {"Z", 255, 4}, {"B", 1, 0}});
  using Visits = std::vector<std::pair<std::int64_t, std::int16_t>>;
  // The first round gives A and B the numbers 1 and 2, which the second round finds before
  // replacing them with 3 and 4.
  EXPECT_EQ(runPass(Mode::renumber, groups, databases).visits,
            (Visits{{2, 9}, {4, 0}, {3, 4}, {2, 1}, {4, 2}}));
  // A keeps its 9 and B gets 10, the next after the highest, so the second round finds 9 and 10.
  EXPECT_EQ(runPass(Mode::assign, groups, databases).visits,
            (Visits{{2, 9}, {4, 0}, {3, 4}, {2, 9}, {4, 10}}));
}

TEST(PassEdgeTest, EmptyFilesShowAndWriteNothing) {
  for (Mode mode : {Mode::assign, Mode::renumber}) {
    EXPECT_TRUE(runPass(mode, {}, {}).outcomes.empty());
    // With no group record there is nothing to walk, so even an unnumbered database stays as it
    // is.
    auto databases = test::databaseFile({{"ONLY", 1, 0}});
    PassRun run = runPass(mode, {}, databases);
    EXPECT_TRUE(run.outcomes.empty());
    EXPECT_EQ(run.databaseBytes, databases);
  }
}

TEST(PassEdgeTest, AnIncompleteLastRecordIsNeverReadOrWritten) {
  auto groups = test::groupFile({{'M', 1}});
  groups.resize(groups.size() + 100, 'M');  // a partial group record of kind M
  auto databases = test::databaseFile({{"FIRST", 1, 0}, {"CUT", 1, 0}});
  // One whole record and a second that is a single byte short, 261 bytes in all.
  databases.resize(131 + 130);
  PassRun run = runPass(Mode::renumber, groups, databases);
  EXPECT_EQ(run.outcomes, (std::vector{numbered("FIRST", 1)}));
  ASSERT_EQ(run.databaseBytes.size(), 261u);
  // The 130 bytes of the cut record must come back unchanged, although its group is walked.
  EXPECT_TRUE(std::equal(run.databaseBytes.begin() + 131, run.databaseBytes.end(),
                         databases.begin() + 131));
}

TEST(PassEdgeTest, OverflowStrikesBeforeTheDatabaseIsTouched) {
  auto groups = test::groupFile({{'M', 1}});
  // The highest number is already 32767, the top of a 16-bit signed integer. TOP is kept without a
  // write, then NEXT would need 32768 and the pass stops, so LAST is not reached.
  auto databases = test::databaseFile({{"TOP", 1, 32767}, {"NEXT", 1, 0}, {"LAST", 1, 0}});
  PassRun run = runPass(Mode::assign, groups, databases);
  EXPECT_EQ(run.error, failure::kOverflow);
  EXPECT_EQ(run.outcomes, (std::vector{kept("TOP")}));
  EXPECT_EQ(run.databaseBytes, databases);
}

TEST(PassEdgeTest, RenumberingOverflowsAtThe32768thDatabase) {
  // Group 255 is walked first, so ZERO, the last record in the file, is set to 0 before the
  // numbering starts. The 32768 others then use up 1 to 32767, and the last of them finds no
  // number left. What was written before the error stays in the file.
  std::vector<Database> databases(32768, Database{"X", 1, 0});
  databases.push_back({"ZERO", 255, 9});
  auto groupsFile = test::groupFile({{'M', 255}, {'M', 1}});
  PassRun run = runPass(Mode::renumber, groupsFile, test::databaseFile(databases));
  EXPECT_EQ(run.error, failure::kOverflow);
  ASSERT_EQ(run.outcomes.size(), 32768u);  // the zeroed one and 32767 numbered
  EXPECT_EQ(run.numbers[32766], 32767);
  EXPECT_EQ(run.numbers[32767], 0);  // never written
  EXPECT_EQ(run.numbers[32768], 0);
}

TEST(HostRecordTest, FieldsSitAtTheirOffsets) {
  numbering::DatabaseRecord database{};
  // As a 16-bit two's complement value -2 is 0xFFFE, stored low byte first: 0xFE at offset 93 and
  // 0xFF at 94.
  numbering::setQwkNumber(database, -2);
  EXPECT_EQ(std::to_integer<int>(database[93]), 0xFE);
  EXPECT_EQ(std::to_integer<int>(database[94]), 0xFF);
  EXPECT_EQ(numbering::qwkNumber(database), -2);
  database[74] = std::byte{0};
  numbering::DatabaseGroupRecord group{};
  group[0] = std::byte{'M'};
  EXPECT_TRUE(numbering::isMemberDatabase(database, group));  // NUL matches NUL
  // The name field is 32 bytes wide and loses only trailing blanks. NUL is not a blank, so all 32
  // bytes remain.
  EXPECT_EQ(numbering::displayName(database), std::string(32, '\0'));
}

// The end of a run closes what is still open, the database file first; a
// file that cannot be closed is reported, and calling again closes the rest.
TEST(HostFilesTest, CloseOpenClosesWhatIsStillOpenTheDatabaseFileFirst) {
  test::TempDir dir;
  test::ChangeDirectory here(dir.path());
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
  test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
  // Makes the first close request fail and lets the later ones through.
  test::FaultyFileSystem files(
      test::failNth(test::Request::close, 1, {platform::FileFailure::ioError, std::nullopt}));
  numbering::HostFiles host(files);
  using numbering::HostFile;
  host.open(HostFile::groups, host.find(HostFile::groups));
  host.open(HostFile::databases, host.find(HostFile::databases));
  EXPECT_EQ(test::errorOf([&] { host.closeOpen(); }), 57);
  // A file whose closing failed still counts as closed, so the second call does not try it again.
  // The error left closeOpen before it reached the group file, which is why that one is still
  // open.
  EXPECT_FALSE(host.databases().isOpen());
  EXPECT_TRUE(host.groups().isOpen());
  EXPECT_EQ(test::errorOf([&] { host.closeOpen(); }), 0);
  EXPECT_FALSE(host.groups().isOpen());
  host.open(HostFile::databases, host.find(HostFile::databases));  // a closed file opens again
  EXPECT_TRUE(host.databases().isOpen());
}

}  // namespace
}  // namespace qwk
