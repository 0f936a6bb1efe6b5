#pragma once
// The maker's lines of the banner: this project's own notice and where its
// source, manual, issues and licence are found.

#include <array>
#include <string_view>

#include "qwk/version.h"

namespace qwk::progress::maker {

inline constexpr std::string_view kNotice =
    "qwkassign " QWK_VERSION " - free software under the MIT licence";

// The contact bar's three fields: 16, 14 and 14 columns.
inline constexpr std::string_view kBarName = "qwkassign " QWK_VERSION " ";
static_assert(kBarName.size() == 16, "the version no longer fits the contact bar's first field");
inline constexpr std::string_view kBarFirst = "Open source   ";
inline constexpr std::string_view kBarSecond = "MIT licence   ";

struct AddressLine {
  std::string_view label;  // padded to 11 columns
  std::string_view address;
};

// The manual and the licence where the build is found: the Windows zip
// holds MANUAL.txt, README.txt and LICENSE.txt beside qwkassign.exe.
inline constexpr std::array<AddressLine, 4> kAddresses{{
    {"Source", "the project's repository, folder src/"},
#ifdef _WIN32
    {"Manual", "MANUAL.txt and README.txt beside qwkassign.exe"},
#else
    {"Manual", "man qwkassign, and README.md beside the source"},
#endif
    {"Issues", "the project's issue tracker"},
#ifdef _WIN32
    {"Licence", "MIT, in LICENSE.txt beside qwkassign.exe"},
#else
    {"Licence", "MIT, in the file LICENSE beside the source"},
#endif
}};

}  // namespace qwk::progress::maker
