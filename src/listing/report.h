#pragma once
// The text of a listing: a line per database under a header, the findings,
// what the forecast run would hand out, and the totals.

#include <cstddef>
#include <string>

#include "default_run.h"
#include "host_image.h"

namespace qwk::listing {

struct Report {
  std::string text;  // lines ending in '\n'
  std::size_t findings = 0;
};

// `utf8`: names as code page 437 glyphs in UTF-8, otherwise as printable
// ASCII stand-ins.
Report writeReport(const HostImage& host, const RunPreview& preview, bool utf8);

}  // namespace qwk::listing
