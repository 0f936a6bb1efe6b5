// The plain log a run leaves on redirected standard output, byte for byte.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/host_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

const std::string kBanner =
    "Norv QWK Assignment Utility 1.00d2\r\n"
    "MM-DD-YYYY\r\n"
    "==================================\r\n"
    "HH:MM:SS\r\n"
    "\r\n"
    "qwkassign " QWK_VERSION
    " - free software under the MIT licence\r\n"
    "\r\n"
    // The bar's first field is 16 columns, the version's text always 5.
    "     qwkassign " QWK_VERSION
    "      \xB0     Open source        \xB0     MIT licence        \xB0\r\n"
    "\r\n"
    "Source     - the project's repository, folder src/\r\n"
#ifdef _WIN32
    // The files of the Windows zip, beside the .exe.
    "Manual     - MANUAL.txt and README.txt beside qwkassign.exe\r\n"
    "Issues     - the project's issue tracker\r\n"
    "Licence    - MIT, in LICENSE.txt beside qwkassign.exe\r\n" +
#else
    "Manual     - man qwkassign, and README.md beside the source\r\n"
    "Issues     - the project's issue tracker\r\n"
    "Licence    - MIT, in the file LICENSE beside the source\r\n" +
#endif
    std::string(77, '\xC4') + "\r\n";
const std::string kClosing = "\r\n\r\n.... All Done.\r\n";
const std::string kBlanks(20, ' ');

std::string logOf(const std::vector<test::Group>& groups,
                  const std::vector<test::Database>& databases,
                  const std::vector<std::string>& arguments = {}) {
  test::TempDir dir;
  test::writeFile(dir / "dbgroup.cfg", test::groupFile(groups));
  test::writeFile(dir / "database.cfg", test::databaseFile(databases));
  auto run = test::runProgram(dir.path(), arguments);
  EXPECT_EQ(run.exitStatus, 0);
  return test::maskDateAndTime(run.output);
}

TEST(RedirectedLog, WithoutMemberDatabasesItIsTheBannerAndTheClosing) {
  EXPECT_EQ(logOf({{'x', 1}}, {{"ALONE", 1, 0}}), kBanner + kClosing);
}

TEST(RedirectedLog, HoldsEveryOutcomeLineInOrder) {
  auto log = logOf({{'M', 1}, {'M', 255}},
                   {{"A MUCH LONGER DATABASE NAME", 1, 0}, {"Z", 255, 3}, {"KEPT", 1, 9}});
  EXPECT_EQ(log, kBanner + "Assigning A MUCH LONGER DATABASE NAME to QWK number 10 " + kBlanks +
                     "\r\n"
                     "Keeping KEPT unchanged." +
                     kBlanks +
                     "\r\n"
                     "Assigning Z to QWK number 0.\r\n" +
                     kClosing);
}

TEST(RedirectedLog, LongLinesFollowTheFitRule) {
  const std::string name(32, 'W');
  std::vector<test::Database> databases(100, test::Database{name, 1, 0});
  auto log = logOf({{'M', 1}}, databases, {"/N"});
  // Numbered 12 the line is exactly 80 columns; numbered 100 the blanks
  // no longer fit after the number and go on a line of their own.
  EXPECT_NE(log.find("\r\nAssigning " + name + " to QWK number 12 " + kBlanks + "\r\nAssigning"),
            std::string::npos);
  EXPECT_TRUE(log.ends_with("\r\nAssigning " + name + " to QWK number 100 \r\n" + kBlanks + "\r\n" +
                            kClosing));
}

TEST(RedirectedLog, NamesReachTheLogAsTheirBytes) {
  std::string name("\x01\x1b[31m\xE9\x07", 8);
  auto log = logOf({{'M', 1}}, {{name, 1, 0}});
  EXPECT_NE(log.find("Assigning " + name + " to QWK number 2 " + kBlanks + "\r\n"),
            std::string::npos);
}

#ifdef QWK_MAKE_HOST
// The log shown in the README (docs/screen.log, written by scripts/screenshot)
// is the sample host's, as this build writes it.
TEST(RedirectedLog, OfTheSampleHostIsTheOneInTheDocuments) {
  test::TempDir dir;
  auto run = test::runInShell(dir.path(), "'" QWK_MAKE_HOST "' . >/dev/null && \"$QWK_PROGRAM\"");
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  std::ifstream file(QWK_DOCS_DIR "/screen.log", std::ios::binary);
  ASSERT_TRUE(file) << "no " QWK_DOCS_DIR "/screen.log";
  const std::string documented{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(test::maskDateAndTime(run.output), test::maskDateAndTime(documented));
}
#endif

}  // namespace
}  // namespace qwk
