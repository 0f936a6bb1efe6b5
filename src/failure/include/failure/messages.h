#pragma once
// The fixed texts of the fatal report and the key wait.

#include <cstdint>
#include <string_view>

namespace qwk::failure {

struct MessageCatalogue {
  static std::string_view errorText(std::uint8_t errorNumber);
  static constexpr std::string_view kIn = " in ";
  static constexpr std::string_view kModule = "module ";
  static constexpr std::string_view kAtAddress = " at address ";
  static constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
  static constexpr std::string_view kUnprintable = "Unprintable error";
};

}  // namespace qwk::failure
