#pragma once
// The services of the system the program was built for, each implemented by
// a -posix.cpp and a -win32.cpp file. Private to the platform: the rest of
// the program and the tests reach them through makeHostPlatform() and the
// interfaces alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/run_settings.h"
#include "platform/terminal.h"

namespace qwk::platform {

// The files of the system the program was built for (files-posix.cpp,
// files-win32.cpp).
class HostFileSystem final : public FileSystem {
 public:
  HostFileSystem() = default;
  ~HostFileSystem() override;  // lets go of the directory held
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

  bool holdCurrentDirectory() override;
  std::vector<NameMatches> entriesNamed(std::span<const std::string> names) override;
  OpenResult openShared(const std::string& name) override;
  OpenResult openReadOnly(const std::string& name) override;
  FileError createEmpty(const std::string& name) override;
  FileError removeCreated(const std::string& name) override;
  LengthResult length(FileHandle handle) override;
  TransferResult readAt(FileHandle handle, std::uint64_t offset,
                        std::span<std::byte> buffer) override;
  TransferResult writeAt(FileHandle handle, std::uint64_t offset,
                         std::span<const std::byte> buffer) override;
  FileError flush(FileHandle handle) override;
  FileError close(FileHandle handle) override;
  BoardGuard guardBoard(FileHandle handle, BoardUse use) override;
  bool namesSameFile(FileHandle handle, const std::string& name) override;
  OpenResult openIfWritable(const std::string& name) override;
  CreateAnswer mayCreate(const std::string& name,
                         std::span<const std::string> createdBefore) override;
  FileError sizeLimitRefusal(std::uint64_t offset, std::size_t size) override;
  std::optional<FileIdentity> fileIdentity(FileHandle handle) override;
  std::optional<FileIdentity> identityOf(const std::string& name) override;

 private:
  // The openings: for reading and writing, for reading only, or for reading
  // with the refusals of an opening for writing.
  enum class Opening { shared, readOnly, readingIfWritable };
  OpenResult openExisting(const std::string& name, Opening opening);
  // The directory held (files-posix.cpp: a descriptor; files-win32.cpp: its
  // path, kept in `directoryPath_`); -1 until it is held.
  std::intptr_t directory_ = -1;
  std::string directoryPath_;
  // The limit of a file's size as last read (files-posix.cpp; Windows has
  // none): nothing until the first write.
  std::optional<std::uint64_t> sizeLimit_;
  // The board's guard and the handle it lasts as long as (board_guard-*.cpp);
  // -1 while none is held.
  FileHandle guarded_ = -1;
  std::intptr_t guard_ = -1;
  void releaseGuard();
};

// The terminal of the system the program was built for (terminal-posix.cpp,
// terminal-win32.cpp); its state is each system's own.
class HostTerminal final : public Terminal {
 public:
  HostTerminal();
  ~HostTerminal() override;
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  bool stdoutIsConsole() override;
  bool stdinIsConsole() override;
  bool consoleOwnedAlone() override;
  bool consoleSeen() override;
  bool textIsUtf8() override;
  Display* display() override;
  void bell() override;
  void writeStdout(std::string_view bytes) override;
  void keepPendingStdout(PendingOutput* pending) override;
  void writePending(PendingOutput& pending, std::size_t count) override;
  TextWritten writeText(std::string_view text) override;
  std::string outputFailure() override;
  void discardTypeahead() override;
  void pause() override;
  void readKey(const std::function<void()>& redraw) override;

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
  std::unique_ptr<Display> display_;
};

// The clocks of the system the program was built for (clock-posix.cpp,
// clock-win32.cpp).
class HostClock final : public Clock {
 public:
  LocalTime now() override;
  std::int64_t monotonicMilliseconds() override;
};

// The run settings of the system the program was built for
// (run_settings-posix.cpp, run_settings-win32.cpp), guarding `terminal`.
class HostRunSettings final : public RunSettings {
 public:
  explicit HostRunSettings(HostTerminal& terminal);
  ~HostRunSettings() override;  // puts back everything still taken over
  HostRunSettings(const HostRunSettings&) = delete;
  HostRunSettings& operator=(const HostRunSettings&) = delete;
  void takeOver() override;
  void putBack() override;

 private:
  struct Saved;  // what was found at takeOver, each system's own
  HostTerminal* terminal_;
  std::unique_ptr<Saved> saved_;
  bool takenOver_ = false;
};

}  // namespace qwk::platform
