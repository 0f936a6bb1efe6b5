#pragma once
// Device errors (the drive, the medium, the device) and the error numbers
// they end a run with. No retry, no system prompt.

#include <cstdint>
#include <optional>

#include "platform/files.h"

namespace qwk::failure {

// The error number of a device error, or nothing when the failure is a
// refusal of the file functions, which the caller maps itself.
std::optional<std::uint8_t> deviceErrorNumber(platform::FileFailure failure);

}  // namespace qwk::failure
