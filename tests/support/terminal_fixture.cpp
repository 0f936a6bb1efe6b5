/*
 * Gives terminal tests the screen they expect and compares it cell by cell with the one they got.
 * Expected cells hold PC attribute bytes; shownPen() turns each into what a terminal with the
 * profile's colours would show, and screenMatches() sets that against penOf() of the real cell.
 * Rows and columns count from 1. The rest finds text on a screen, checks the banner's date and
 * time, and builds large hosts together with the numbers they should end with.
 */
#include "support/terminal_fixture.h"

namespace qwk::test {

// The PC has blue in bit 0 and red in bit 2, the terminal the other way round. The mask drops the
// bright or blink bit, so 0x9 and 0x1 both give 4.
int terminalColour(int pcColour) {
  static constexpr std::array<int, 8> kTerminal = {
      0,  // black
      4,  // blue
      2,  // green
      6,  // cyan
      1,  // red
      5,  // magenta
      3,  // brown: the terminal's yellow
      7,  // light grey: the terminal's white
  };
  return kTerminal[static_cast<std::size_t>(pcColour & 7)];
}

void PrintTo(const TerminalProfile& profile, std::ostream* out) { *out << "TERM=" << profile.term; }

// Test names may hold just letters, digits and underscores: `xterm-256color` becomes
// `xterm_256color`.
std::string profileName(const TerminalProfile& profile) {
  std::string name;
  for (char c : profile.term) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Bright foregrounds become colours 8 to 15 where there are 16, and bold below that. 0x0E gives
// foreground 3 + 8 = 11 with 16 colours, but 3 and bold with 8; with none, just bold and blink are
// left.
ShownPen shownPen(std::optional<std::uint8_t> attribute, int colours) {
  ShownPen pen;
  if (!attribute) return pen;  // the terminal's own colours
  int foreground = *attribute & 0x0F;
  bool bright = (foreground & 8) != 0;
  pen.blink = (*attribute & 0x80) != 0;
  if (colours == 0) {
    pen.bold = bright;
    return pen;
  }
  pen.foreground = terminalColour(foreground) + (bright && colours >= 16 ? 8 : 0);
  pen.bold = bright && colours < 16;
  pen.background = terminalColour(*attribute >> 4);
  return pen;
}

ShownPen penOf(const TerminalCell& cell) {
  return ShownPen{cell.foreground, cell.background, cell.bold, cell.blink};
}

std::string describe(const ShownPen& pen) {
  std::ostringstream out;
  out << "fg " << pen.foreground << " bg " << pen.background << (pen.bold ? " bold" : "")
      << (pen.blink ? " blink" : "");
  return out.str();
}

// 0xE2 gives 3. A continuation byte, 0x80 to 0xBF, falls through to 1, so a caller stepping by the
// result moves on.
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string repeated(std::string_view glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

std::string screenDump(const TerminalScreen& screen) {
  std::string dump;
  for (std::size_t row = 0; row < screen.rows.size(); ++row) {
    std::string number = std::to_string(row + 1);
    if (number.size() < 2) number.insert(0, " ");
    dump += number + "|" + screen.text(static_cast<int>(row + 1)) + "|\n";
  }
  return dump;
}

::testing::AssertionResult screenMatches(const TerminalScreen& screen,
                                         const ExpectedScreen& expected,
                                         const TerminalProfile& profile, int firstRow, int lastRow) {
  const int paneRows = static_cast<int>(screen.rows.size());
  // A `lastRow` of 0 stands for the last row of the pane; it passes this check and is filled in
  // below.
  if (paneRows < lastRow || paneRows < firstRow)
    return ::testing::AssertionFailure() << "the pane has " << paneRows << " rows";
  if (lastRow == 0) lastRow = paneRows;
  // The last cell drawn.
  const int cornerRow = std::min(paneRows, kRows);
  const int cornerColumn = std::min(screen.columns, kColumns);
  const ExpectedCell outside{" ", std::nullopt};
  std::vector<std::string> mismatches;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= screen.columns; ++column) {
      const ExpectedCell& want =
          row <= kRows && column <= kColumns ? expected.cell(row, column) : outside;
      const TerminalCell& got = screen.at(row, column);
      ShownPen wantPen = shownPen(want.attribute, profile.colours);
      // Where writing the last cell would scroll, the program leaves it as
      // the terminal's clearing left it.
      if (row == cornerRow && column == cornerColumn && !profile.bottomRightDrawn)
        wantPen = ShownPen{};
      // ShownPen has no reverse field, so reverse is tested here and is a mismatch wherever it
      // shows.
      if (got.text == want.glyph && penOf(got) == wantPen && !got.reverse) continue;
      std::ostringstream line;
      line << "row " << row << " column " << column << ": expected '" << want.glyph << "' "
           << describe(wantPen) << ", got '" << got.text << "' " << describe(penOf(got))
           << (got.reverse ? " reverse" : "");
      mismatches.push_back(line.str());
    }
  }
  if (mismatches.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << mismatches.size() << " cells differ:\n";
  // The list stops at 24 cells, as one shifted row could fill it; the dump below shows the whole
  // screen.
  for (std::size_t i = 0; i < mismatches.size() && i < 24; ++i)
    failure << "  " << mismatches[i] << "\n";
  failure << "screen:\n" << screenDump(screen);
  return failure;
}

std::string contactBar() {
  std::string bar;
  for (auto field :
       {progress::maker::kBarName, progress::maker::kBarFirst, progress::maker::kBarSecond})
    bar += "     " + std::string(field) + "     " + kShade;
  return bar;
}

std::string addressLine(const progress::maker::AddressLine& address) {
  std::string label(address.label);
  // Pads a short label to 11 characters and cuts a longer one, so the dashes line up.
  label.resize(11, ' ');
  return label + "- " + std::string(address.address);
}

// The date fills columns 68 to 77, which is also where the rule on row 12 ends; the time fills 68
// to 75.
ExpectedScreen bannerScreen(const std::string& date, const std::string& time) {
  ExpectedScreen screen;
  screen.put(1, 1, kTitle, 0x0E);
  screen.put(1, 68, date, 0x03);
  screen.put(2, 1, std::string(34, '='), 0x0E);
  screen.put(2, 68, time, 0x03);
  screen.put(4, 1, progress::maker::kNotice, 0x05);
  screen.put(6, 1, contactBar(), 0x1F);
  int row = 8;
  for (const auto& address : progress::maker::kAddresses)
    screen.put(row++, 1, addressLine(address), 0x05);
  screen.put(12, 1, repeated(kRule, 77), 0x0C);
  return screen;
}

std::string localDate(std::time_t when) {
  std::tm parts{};
  ::localtime_r(&when, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &parts);
  return text;
}

int localSecondOfDay(std::time_t when) {
  std::tm parts{};
  ::localtime_r(&when, &parts);
  return parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

std::string cellsText(const TerminalScreen& screen, int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += screen.at(row, column + i).text;
  return text;
}

BannerClock readBannerClock(const TerminalScreen& screen, std::time_t before, std::time_t after) {
  BannerClock clock{cellsText(screen, 1, 68, 10), cellsText(screen, 2, 68, 8)};
  EXPECT_TRUE(clock.date == localDate(before) || clock.date == localDate(after))
      << "date on row 1: '" << clock.date << "'";
  const auto& t = clock.time;
  bool shaped = t.size() == 8 && t[2] == ':' && t[5] == ':';
  // The size test in `shaped` comes first and stops the indexing of a shorter text.
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) shaped = shaped && t[i] >= '0' && t[i] <= '9';
  EXPECT_TRUE(shaped) << "time on row 2: '" << t << "'";
  if (shaped) {
    int second = std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
                 std::stoi(t.substr(6, 2));
    int first = localSecondOfDay(before);
    int last = localSecondOfDay(after) + 1;  // rounded to the nearest second
    // A run from 36000 to 36002 accepts 36000 to 36003. Across midnight `first` is the larger, say
    // 86399 against 3, and the time goes unchecked.
    if (first <= last) {                     // not across midnight
      EXPECT_TRUE(second >= first && second <= last)
          << "time on row 2: " << t << ", the run was between seconds " << first << " and " << last;
    }
  }
  return clock;
}

// A single quote closes the string, adds an escaped quote and opens it again: `it's` becomes
// `'it'\''s'`.
std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::optional<std::pair<int, int>> findText(const TerminalScreen& screen, std::string_view text) {
  // The width is in bytes, so the text has to take one byte a cell. With 7 bytes and 80 columns
  // the last start is column 74.
  int width = static_cast<int>(text.size());
  for (int row = 1; row <= static_cast<int>(screen.rows.size()); ++row)
    for (int column = 1; column + width - 1 <= screen.columns; ++column)
      if (cellsText(screen, row, column, width) == text) return std::pair{row, column};
  return std::nullopt;
}

std::optional<std::pair<int, int>> findPrompt(const TerminalScreen& screen) {
  return findText(screen, "PROMPT>");
}

void writeHost(const std::filesystem::path& directory, const std::vector<Group>& groups,
               const std::vector<Database>& databases) {
  writeFile(directory / "dbgroup.cfg", groupFile(groups));
  writeFile(directory / "database.cfg", databaseFile(databases));
}

std::vector<Group> largeGroups() {
  std::vector<Group> groups;
  for (int id = 1; id <= kLargeGroups; ++id) {
    groups.push_back({'M', static_cast<std::uint8_t>(id)});
    groups.insert(groups.end(), kEmptyGroupsAfterEach, Group{'M', kEmptyGroupId});
  }
  return groups;
}

std::vector<Database> largeDatabases() {
  std::vector<Database> databases;
  for (int n = 1; n <= kLargeDatabases; ++n)
    databases.push_back({"Database " + std::to_string(n),
                         static_cast<std::uint8_t>((n - 1) % kLargeGroups + 1), 0});
  return databases;
}

std::vector<std::int16_t> largeHostRenumbered() {
  std::vector<std::int16_t> numbers(kLargeDatabases);
  // Numbers run on through the groups in order, and inside a group through every kLargeGroups-th
  // record: group 1 takes records 1, 1 + kLargeGroups and so on before group 2 begins at record 2.
  std::int16_t next = 1;
  for (int group = 1; group <= kLargeGroups; ++group)
    for (int n = group; n <= kLargeDatabases; n += kLargeGroups)
      numbers[static_cast<std::size_t>(n - 1)] = next++;
  return numbers;
}

std::string largeHostLastOutcome() {
  return "Assigning Database 19968 to QWK number 20000 " + std::string(20, ' ');
}

void writeOverflowAtTheEndHost(const std::filesystem::path& directory) {
  auto databases = largeDatabases();
  for (std::size_t i = 0; i < databases.size(); ++i)
    databases[i].number = static_cast<std::int16_t>(i % 30000 + 1);
  // Record 101 holds the highest value of 16 bits with sign, and record 19968 is the one without a
  // number, so counting on from the highest would need 32768.
  databases[100].number = 32767;
  databases[19967].number = 0;
  writeHost(directory, largeGroups(), databases);
}

::testing::AssertionResult largeHostIsRenumbered(const std::filesystem::path& host) {
  auto file = readFile(host / "database.cfg");
  // The size is checked first, so that each record of 131 bytes is there to be read.
  if (file.size() != static_cast<std::size_t>(kLargeDatabases) * 131)
    return ::testing::AssertionFailure() << "database.cfg has " << file.size() << " bytes";
  auto numbers = largeHostRenumbered();
  for (std::size_t n = 1; n <= numbers.size(); ++n)
    if (numberOf(file, n) != numbers[n - 1])
      return ::testing::AssertionFailure()
             << "record " << n << " holds " << numberOf(file, n) << ", not " << numbers[n - 1];
  return ::testing::AssertionSuccess();
}

}  // namespace qwk::test
