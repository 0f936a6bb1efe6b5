// The .exe drawing on a real console, which the test shares with it: the
// cells and attributes it leaves in the console's screen buffer, read back
// and held against the screen model of the same run; the cursor; the screen
// of a run whose output is redirected; the fatal report, its key wait, and
// Ctrl-C and Ctrl-Break of no effect.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "text/cp437.h"
#include "progress/progress_display.h"
#include "numbering/host_records.h"
#include "numbering/passes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "recordfile/record_file.h"
#include "support/host_files.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr DWORD kPatience = 30'000;  // milliseconds; only a hung run takes that long

std::atomic<int> interruptsSeen{0};

// The test process shares the console and so receives the interrupts it
// sends to the program.
BOOL WINAPI countInterrupts(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ++interruptsSeen;
  return TRUE;
}

std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The 80 by 25 cells at the window's top left.
struct Screen {
  std::vector<CHAR_INFO> cells;

  const CHAR_INFO& at(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
  }
  std::wstring text() const {
    std::wstring all;
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) all += at(row, column).Char.UnicodeChar;
      all += L'\n';
    }
    return all;
  }
};

Screen readScreen(HANDLE console, COORD origin) {
  Screen screen;
  screen.cells.resize(kColumns * kRows);
  SMALL_RECT area{origin.X, origin.Y, static_cast<SHORT>(origin.X + kColumns - 1),
                  static_cast<SHORT>(origin.Y + kRows - 1)};
  ::ReadConsoleOutputW(console, screen.cells.data(), COORD{kColumns, kRows}, COORD{0, 0}, &area);
  return screen;
}

std::wstring wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The program, started on the test's console.
class Child {
 public:
  Child(const fs::path& directory, const std::vector<std::string>& arguments,
        const std::optional<fs::path>& stdoutFile = std::nullopt) {
    fs::path program = fromUtf8(QWK_PROGRAM);
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    for (const auto& argument : arguments) commandLine += L" " + fromUtf8(argument).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    BOOL inheritHandles = FALSE;
    if (stdoutFile) {
      input_ =
          ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherit, OPEN_EXISTING, 0, nullptr);
      output_ = ::CreateFileW(stdoutFile->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = input_;
      startup.hStdOutput = output_;
      startup.hStdError = output_;
      inheritHandles = TRUE;
    }
    started_ =
        ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inheritHandles, 0,
                         nullptr, directory.c_str(), &startup, &process_) != 0;
  }
  ~Child() {
    if (started_) {
      if (running()) ::TerminateProcess(process_.hProcess, 255);
      ::CloseHandle(process_.hThread);
      ::CloseHandle(process_.hProcess);
    }
    for (HANDLE handle : {input_, output_})
      if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  bool running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit status, or nothing when it has not ended within `milliseconds`.
  std::optional<DWORD> wait(DWORD milliseconds = kPatience) const {
    if (::WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD status = 0;
    ::GetExitCodeProcess(process_.hProcess, &status);
    return status;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
};

class QuietDevice final : public console::ConsoleDevice {
 public:
  void bell() override {}
  void writeStream(std::string_view) override {}
  void changed() override {}
};

class NoonClock final : public platform::Clock {
 public:
  platform::LocalTime now() override { return {2026, 6, 1, 12, 0, 0, 0}; }
  std::int64_t monotonicMilliseconds() override { return 0; }
};

// The screen the program should leave after a normal run on `host`: the
// driver's steps, on the screen model, with the passes run on a copy.
void expectedScreen(console::Console& model, const test::Bytes& groups,
                    const test::Bytes& databases, bool renumber) {
  test::TempDir copy;
  test::writeFile(copy / "dbgroup.cfg", groups);
  test::writeFile(copy / "database.cfg", databases);
  test::ChangeDirectory here(copy.path());
  NoonClock clock;
  progress::drawBanner(model, clock);
  model.setColours(15, 0);
  std::unique_ptr<platform::FileSystem> filesOwner = platform::makeHostFileSystem();
  platform::FileSystem& files = *filesOwner;
  numbering::HostFiles host(files);
  host.open(numbering::HostFile::groups, host.find(numbering::HostFile::groups));
  host.open(numbering::HostFile::databases, host.find(numbering::HostFile::databases));
  auto show = [&](const numbering::NumberingOutcome& outcome) {
    progress::showOutcome(model, outcome);
  };
  if (renumber) numbering::renumberAll(host, show);
  else numbering::assignMissing(host, show);
  progress::showClosing(model);
}

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

class WindowsConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console_, &info)) GTEST_SKIP() << "no console here";
    if (info.dwSize.X < kColumns || info.dwSize.Y < kRows)
      GTEST_SKIP() << "a console smaller than the screen";
    // Where the program draws: the window's top left, kept inside the buffer.
    origin_ =
        COORD{std::min<SHORT>(info.srWindow.Left, static_cast<SHORT>(info.dwSize.X - kColumns)),
              std::min<SHORT>(info.srWindow.Top, static_cast<SHORT>(info.dwSize.Y - kRows))};
    ::GetConsoleCursorInfo(console_, &cursorBefore_);
    ::SetConsoleCtrlHandler(countInterrupts, TRUE);
  }
  void TearDown() override { ::SetConsoleCtrlHandler(countInterrupts, FALSE); }

  Screen screen() const { return readScreen(console_, origin_); }

  HANDLE console_ = INVALID_HANDLE_VALUE;
  COORD origin_{};
  CONSOLE_CURSOR_INFO cursorBefore_{};
};

TEST_F(WindowsConsole, EveryCellAndAttributeIsTheScreenModels) {
  for (bool renumber : {false, true}) {
    SCOPED_TRACE(renumber ? "/N" : "no argument");
    test::TempDir dir;
    auto groups = test::groupFile({{'M', 2}, {'x', 1}, {'M', 255}, {'M', 1}});
    auto databases = test::databaseFile(
        {{"ALPHA", 1, 0}, {"BETA", 2, 12}, {"ZEROED", 255, 3}, {"DELTA", 2, -4}, {"EPSILON", 1, 0}});
    test::writeFile(dir / "dbgroup.cfg", groups);
    test::writeFile(dir / "database.cfg", databases);
    QuietDevice device;
    console::Console model(console::ConsoleStart{}, device);
    expectedScreen(model, groups, databases, renumber);

    Child child(dir.path(), renumber ? std::vector<std::string>{"/N"} : std::vector<std::string>{});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.wait(), 0u);
    Screen shown = screen();
    int mismatches = 0;
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const auto& expected = model.cell(row, column);
        const auto& actual = shown.at(row, column);
        auto glyph = static_cast<wchar_t>(text::cp437Unicode(expected.code));
        // The date and the time are the clock's; their digits are digits.
        bool clockDigit = row <= 2 && column >= 68 && isDigit(glyph);
        bool sameGlyph =
            clockDigit ? isDigit(actual.Char.UnicodeChar) : actual.Char.UnicodeChar == glyph;
        if ((!sameGlyph || actual.Attributes != expected.attribute) && ++mismatches <= 5)
          ADD_FAILURE() << "cell " << row << "," << column << ": U+" << std::hex
                        << static_cast<int>(actual.Char.UnicodeChar) << " attribute "
                        << actual.Attributes << ", expected U+" << static_cast<int>(glyph)
                        << " attribute " << static_cast<int>(expected.attribute);
      }
    }
    EXPECT_EQ(mismatches, 0);

    // The cursor shows again, as it was, on the line after the closing.
    CONSOLE_SCREEN_BUFFER_INFO after{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(console_, &after));
    EXPECT_EQ(after.dwCursorPosition.Y - origin_.Y + 1, model.cursorRow());
    EXPECT_EQ(after.dwCursorPosition.X - origin_.X + 1, model.cursorColumn());
    CONSOLE_CURSOR_INFO cursor{};
    ASSERT_TRUE(::GetConsoleCursorInfo(console_, &cursor));
    EXPECT_EQ(cursor.bVisible, cursorBefore_.bVisible);
    EXPECT_EQ(cursor.dwSize, cursorBefore_.dwSize);
  }
}

// A window smaller than the screen shows what fits of it from its top left,
// and nothing is drawn beside the window: the cells there keep what they held.
TEST_F(WindowsConsole, AWindowSmallerThanTheScreenShowsWhatFits) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(console_, &info));
  const int columns = 60;
  const int rows = 20;
  SMALL_RECT small{origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + columns - 1),
                   static_cast<SHORT>(origin_.Y + rows - 1)};
  if (!::SetConsoleWindowInfo(console_, TRUE, &small))
    GTEST_SKIP() << "the window cannot shrink here";
  struct WindowBack {
    HANDLE console;
    SMALL_RECT window;
    ~WindowBack() { ::SetConsoleWindowInfo(console, TRUE, &window); }
  } back{console_, info.srWindow};
  constexpr WORD kMarked = 0x4E;
  for (SHORT y = 0; y < kRows; ++y) {
    DWORD done = 0;
    COORD at{origin_.X, static_cast<SHORT>(origin_.Y + y)};
    ::FillConsoleOutputCharacterW(console_, L'z', kColumns, at, &done);
    ::FillConsoleOutputAttribute(console_, kMarked, kColumns, at, &done);
  }

  test::TempDir dir;
  auto groups = test::groupFile({{'M', 1}});
  auto databases = test::databaseFile({{"ALPHA", 1, 0}});
  test::writeFile(dir / "dbgroup.cfg", groups);
  test::writeFile(dir / "database.cfg", databases);
  QuietDevice device;
  console::Console model(console::ConsoleStart{}, device);
  expectedScreen(model, groups, databases, false);
  Child child(dir.path(), {});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.wait(), 0u);

  Screen shown = screen();
  int mismatches = 0;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const auto& actual = shown.at(row, column);
      bool inside = row <= rows && column <= columns;
      const auto& expected = model.cell(row, column);
      auto glyph = inside ? static_cast<wchar_t>(text::cp437Unicode(expected.code)) : L'z';
      WORD attribute = inside ? expected.attribute : kMarked;
      bool clockDigit = inside && row <= 2 && column >= 68 && isDigit(glyph);
      bool sameGlyph =
          clockDigit ? isDigit(actual.Char.UnicodeChar) : actual.Char.UnicodeChar == glyph;
      if ((!sameGlyph || actual.Attributes != attribute) && ++mismatches <= 5)
        ADD_FAILURE() << "cell " << row << "," << column << ": U+" << std::hex
                      << static_cast<int>(actual.Char.UnicodeChar) << " attribute "
                      << actual.Attributes << ", expected U+" << static_cast<int>(glyph)
                      << " attribute " << attribute;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// With standard output redirected the printed lines go to the file and the
// screen stays as its first clearing left it.
TEST_F(WindowsConsole, ARedirectedRunLeavesTheScreenBlank) {
  test::TempDir dir;
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
  test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
  test::TempDir capture;
  {
    Child child(dir.path(), {}, capture / "log");
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.wait(), 0u);
  }
  Screen shown = screen();
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= kColumns; ++column) {
      ASSERT_EQ(shown.at(row, column).Char.UnicodeChar, L' ') << row << "," << column;
      ASSERT_EQ(shown.at(row, column).Attributes, 0x07) << row << "," << column;
    }
  auto log = test::readFile(capture / "log");
  std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("Assigning ONE to QWK number 2 "), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n.... All Done.\r\n"), std::string::npos) << text;
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(::GetConsoleCursorInfo(console_, &cursor));
  EXPECT_EQ(cursor.bVisible, cursorBefore_.bVisible);
}

void typeKey(HANDLE input, wchar_t character, WORD virtualKey) {
  INPUT_RECORD records[2]{};
  for (int i = 0; i < 2; ++i) {
    records[i].EventType = KEY_EVENT;
    auto& key = records[i].Event.KeyEvent;
    key.bKeyDown = i == 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = virtualKey;
    key.uChar.UnicodeChar = character;
  }
  DWORD written = 0;
  ::WriteConsoleInputW(input, records, 2, &written);
}

// A window of fewer rows than the screen shows the rows that hold the
// cursor: a failure's report and the key prompt below it are in sight.
TEST_F(WindowsConsole, AShortWindowShowsTheRowsThatHoldTheCursor) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(console_, &info));
  const SHORT rows = 12;
  SMALL_RECT small{origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + kColumns - 1),
                   static_cast<SHORT>(origin_.Y + rows - 1)};
  if (!::SetConsoleWindowInfo(console_, TRUE, &small))
    GTEST_SKIP() << "the window cannot shrink here";
  struct WindowBack {
    HANDLE console;
    SMALL_RECT window;
    ~WindowBack() { ::SetConsoleWindowInfo(console, TRUE, &window); }
  } back{console_, info.srWindow};
  test::TempDir dir;
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
  test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
  ASSERT_TRUE(::SetFileAttributesW((dir / "dbgroup.cfg").c_str(), FILE_ATTRIBUTE_READONLY));
  // What the window shows, row by row.
  auto window = [&] {
    std::wstring text = screen().text();
    return text.substr(0, static_cast<std::size_t>(rows * (kColumns + 1)));
  };
  Child child(dir.path(), {});
  ASSERT_TRUE(child.started());
  const std::wstring prompt = wide("Hit any key to return to system");
  for (DWORD waited = 0; window().find(prompt) == std::wstring::npos; waited += 50) {
    const std::wstring seen = window();
    ASSERT_LT(waited, kPatience) << "no prompt in the window:\n"
                                 << std::string(seen.begin(), seen.end());
    ASSERT_TRUE(child.running()) << "ended without waiting for a key";
    ::Sleep(50);
  }
  const std::wstring shown = window();
  EXPECT_NE(shown.find(L"Path/File access error in module FORM1    at address 1B3E:0052"),
            std::wstring::npos);
  // The banner's first rows are out of the window.
  EXPECT_EQ(shown.find(L"Norv QWK Assignment Utility"), std::wstring::npos);
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  std::optional<DWORD> status;
  for (DWORD waited = 0; !status && waited < kPatience; waited += 100) {
    typeKey(input, L'x', 'X');
    status = child.wait(100);
  }
  ASSERT_TRUE(status.has_value()) << "no key was taken";
  EXPECT_EQ(*status, 75u);
  ::FlushConsoleInputBuffer(input);
  // No prompt is left for the next test to find.
  for (SHORT y = 0; y < kRows; ++y) {
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(console_, L' ', kColumns,
                                  COORD{origin_.X, static_cast<SHORT>(origin_.Y + y)}, &done);
  }
}

// A failed run writes its report and waits for one key; Ctrl-C and
// Ctrl-Break meanwhile do nothing, a modifier key alone does not count.
TEST_F(WindowsConsole, TheFatalReportWaitsForOneKey) {
  test::TempDir dir;
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
  test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
  ASSERT_TRUE(::SetFileAttributesW((dir / "dbgroup.cfg").c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD inputMode = 0;
  ASSERT_TRUE(::GetConsoleMode(input, &inputMode));

  Child child(dir.path(), {});
  ASSERT_TRUE(child.started());
  const std::wstring prompt = wide("Hit any key to return to system");
  for (DWORD waited = 0; screen().text().find(prompt) == std::wstring::npos; waited += 50) {
    ASSERT_LT(waited, kPatience) << "no prompt on the screen";
    ASSERT_TRUE(child.running()) << "ended without waiting for a key";
    ::Sleep(50);
  }
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(::GetConsoleCursorInfo(console_, &cursor));
  EXPECT_FALSE(cursor.bVisible) << "the cursor shows during the run";
  std::wstring text = screen().text();
  EXPECT_NE(text.find(L"Path/File access error in module FORM1    at address "), std::wstring::npos);
  EXPECT_LT(text.find(L"Path/File access error"), text.find(prompt));

  // Sent to every process on the console, this test's own included. Wine
  // sends no Ctrl-Break to a whole console.
  int expected = interruptsSeen.load();
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  ++expected;
  if (::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) ++expected;
  for (DWORD waited = 0; interruptsSeen.load() < expected && waited < kPatience; waited += 10)
    ::Sleep(10);
  EXPECT_EQ(interruptsSeen.load(), expected) << "the interrupts did not arrive";
  ::Sleep(200);  // past the discarding of typed-ahead keys, as a rule
  typeKey(input, 0, VK_SHIFT);
  // The program ends only on a key: given time to end on anything else, it
  // is still there.
  EXPECT_EQ(child.wait(500), std::nullopt);

  // The wait throws away what was typed before it: keep typing until the
  // program takes a key.
  std::optional<DWORD> status;
  for (DWORD waited = 0; !status && waited < kPatience; waited += 100) {
    typeKey(input, L'x', 'X');
    status = child.wait(100);
  }
  ASSERT_TRUE(status.has_value()) << "no key was taken";
  EXPECT_EQ(*status, 75u);
  ASSERT_TRUE(::GetConsoleCursorInfo(console_, &cursor));
  EXPECT_EQ(cursor.bVisible, cursorBefore_.bVisible);
  DWORD modeAfter = 0;
  ASSERT_TRUE(::GetConsoleMode(input, &modeAfter));
  EXPECT_EQ(modeAfter, inputMode);
  ::FlushConsoleInputBuffer(input);
}

// The console's size changes while a failed run waits for its key: the
// screen is drawn whole again in the window as it is then, over what the
// console's own reflow left there, and one key still ends the wait.
TEST_F(WindowsConsole, AChangeOfSizeDuringTheKeyWaitDrawsTheScreenAgain) {
  test::TempDir dir;
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
  test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
  ASSERT_TRUE(::SetFileAttributesW((dir / "dbgroup.cfg").c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(console_, &info));
  // Over the window, as a reflow leaves it: nothing of the program's.
  const auto scribble = [&] {
    for (SHORT y = 0; y < kRows; ++y) {
      DWORD done = 0;
      ::FillConsoleOutputCharacterW(console_, L'z', kColumns,
                                    COORD{origin_.X, static_cast<SHORT>(origin_.Y + y)}, &done);
    }
  };
  scribble();

  Child child(dir.path(), {});
  ASSERT_TRUE(child.started());
  const std::wstring prompt = wide("Hit any key to return to system");
  for (DWORD waited = 0; screen().text().find(prompt) == std::wstring::npos; waited += 50) {
    ASSERT_LT(waited, kPatience) << "no prompt on the screen";
    ASSERT_TRUE(child.running()) << "ended without waiting for a key";
    ::Sleep(50);
  }
  const std::wstring drawn = screen().text();
  scribble();
  ASSERT_TRUE(::SetConsoleScreenBufferSize(
      console_, COORD{static_cast<SHORT>(info.dwSize.X + 8), info.dwSize.Y}));
  struct SizeBack {
    HANDLE console;
    COORD size;
    ~SizeBack() { ::SetConsoleScreenBufferSize(console, size); }
  } back{console_, info.dwSize};

  bool redrawn = false;
  for (DWORD waited = 0; !redrawn && waited < kPatience; waited += 50) {
    redrawn = screen().text() == drawn;
    if (!redrawn) ::Sleep(50);
  }
  EXPECT_TRUE(redrawn) << "the screen was not drawn again";
  EXPECT_TRUE(child.running()) << "ended without a key";

  std::optional<DWORD> status;
  for (DWORD waited = 0; !status && waited < kPatience; waited += 100) {
    typeKey(input, L'x', 'X');
    status = child.wait(100);
  }
  ASSERT_TRUE(status.has_value()) << "no key was taken";
  EXPECT_EQ(*status, 75u);
  ::FlushConsoleInputBuffer(input);
}

}  // namespace
}  // namespace qwk
