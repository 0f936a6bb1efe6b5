#pragma once
// The fixed texts of the fatal report.

#include <cstdint>
#include <string_view>

namespace qwk::failure::messages {

// The message of an error number ("Unprintable error" for one without).
std::string_view errorText(std::uint8_t errorNumber);

inline constexpr std::string_view kIn = " in ";
inline constexpr std::string_view kModule = "module ";
inline constexpr std::string_view kAtAddress = " at address ";
inline constexpr std::string_view kUnprintable = "Unprintable error";

}  // namespace qwk::failure::messages
