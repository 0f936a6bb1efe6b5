#pragma once
// qwkassign --list: a read-only check of the host's numbers, safe while the
// board runs. Both host files are opened for reading only, never created,
// and each is read once, whole, so the report describes one moment of them.
// The run it forecasts is numbering's own pass, run over those records
// through a view that keeps what it writes (listed_run.h); the report (one
// line per database with what that run does to it, then the findings and
// the totals) is made from what the pass reported and left (listing_report.cpp).

#include <functional>
#include <memory>
#include <string_view>

#include "platform/files.h"

namespace qwk::listing {

struct ListOptions {
  // Names as code page 437 glyphs in UTF-8; otherwise as printable ASCII
  // stand-ins (the screen's own, for a terminal without UTF-8).
  bool utf8 = false;
  // Forecast a renumbering run (/N) instead of a default one.
  bool renumberAll = false;
};

// Receives text made of whole lines, each ending in '\n'.
using Write = std::function<void(std::string_view)>;

// A view of `files` for the run the listing forecasts: whatever the run
// writes stays in the view, and reads through it find it there, so nothing
// reaches `files` (the preview's view).
using MakeView = std::function<std::unique_ptr<platform::FileSystem>(platform::FileSystem& files)>;

inline constexpr int kNoFindings = 0;
inline constexpr int kFindings = 1;

// Lists dbgroup.cfg and database.cfg of the current directory: the report
// goes to `out` (in pieces of whole lines), and the result is kNoFindings or
// kFindings. A file that cannot be opened or read puts nothing on `out` and
// one failed run's line on `err`; the result is then the number a run would
// give, except that a missing file is not created (kFileNotFound, or
// kPathNotFound for a missing directory), so that a script learns the same
// from both.
int listHost(platform::FileSystem& files, const MakeView& view, const Write& out, const Write& err,
             ListOptions options = {});

}  // namespace qwk::listing
