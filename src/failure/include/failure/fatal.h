#pragma once
// The one way any layer reports a failure. The run ends there: the failure
// travels up to the driver, which writes the report and ends the run.

#include <cstdint>
#include <string>

namespace qwk::failure {

// A failure known by its number, 1 to 255, which alone makes the report.
// The detail, when there is one, says in plain words what happened, for a
// line on standard error once the run has ended.
struct FatalError {
  std::uint8_t errorNumber;
  std::string detail;
};

[[noreturn]] void raiseFatal(std::uint8_t errorNumber);
[[noreturn]] void raiseFatal(std::uint8_t errorNumber, std::string detail);

// Error numbers raised by the system.
inline constexpr std::uint8_t kIllegalFunctionCall = 5;
inline constexpr std::uint8_t kOverflow = 6;
inline constexpr std::uint8_t kOutOfMemory = 7;
inline constexpr std::uint8_t kDivisionByZero = 11;
inline constexpr std::uint8_t kDeviceTimeout = 24;
inline constexpr std::uint8_t kDeviceFault = 25;
inline constexpr std::uint8_t kOutOfPaper = 27;
inline constexpr std::uint8_t kBadFileNameOrNumber = 52;
inline constexpr std::uint8_t kFileNotFound = 53;
inline constexpr std::uint8_t kBadFileMode = 54;
inline constexpr std::uint8_t kDeviceIoError = 57;
inline constexpr std::uint8_t kBadRecordLength = 59;
inline constexpr std::uint8_t kDiskFull = 61;
inline constexpr std::uint8_t kBadRecordNumber = 63;
inline constexpr std::uint8_t kBadFileName = 64;
inline constexpr std::uint8_t kTooManyFiles = 67;
inline constexpr std::uint8_t kDeviceUnavailable = 68;
inline constexpr std::uint8_t kPermissionDenied = 70;
inline constexpr std::uint8_t kDiskNotReady = 71;
inline constexpr std::uint8_t kDiskMediaError = 72;
inline constexpr std::uint8_t kAdvancedFeatureUnavailable = 73;
inline constexpr std::uint8_t kPathFileAccessError = 75;
inline constexpr std::uint8_t kPathNotFound = 76;

}  // namespace qwk::failure
