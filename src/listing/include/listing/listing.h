#pragma once
// qwkassign --list: a read-only check of the host's numbers. Both host files
// are opened for reading only, never created, and each is read once, whole,
// before anything is written; the board may keep running meanwhile.
//
// The report, for standard output, in this order:
//   - a header line naming the columns, the last one the run forecast
//     ("Default run" or "Run with /N"), then one line per database in file
//     order: its record number, its group identifier, the group records
//     with that identifier as RECORD:KIND ("none" when there is none), its
//     name as the screen shows it, its QWK number, and what that run would
//     do to it: "keep", "number as N" (with its first and last number when
//     several turns number it), "set to 0", "leave alone" (in no numbered
//     group), or, where the numbers run out, "Overflow: ..." and "not
//     reached";
//   - "Findings: none" or "Findings: N" and one indented line per finding,
//     each beginning with its kind: duplicate number, clash, zero group,
//     shared identifier, partial record, overflow; each names the
//     databases by record and name and says what the forecast run does;
//   - the highest number in use, the numbers the run would hand out and
//     the next one after them;
//   - a last line of totals.
// Every byte of a name is shown as one code page 437 character, so the
// columns line up and no byte of the files can act on the terminal.

#include <functional>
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

inline constexpr int kNoFindings = 0;
inline constexpr int kFindings = 1;

// Lists dbgroup.cfg and database.cfg of the current directory: the report
// goes to `out` (in pieces of whole lines), and the result is kNoFindings or
// kFindings. When either file cannot be opened or read, nothing goes to
// `out`, and one line goes to `err` in the form of a failed run's line on
// standard error (the file, what was being done, the system's reason, the
// error number), such as
//   qwkassign: database.cfg: cannot open for reading: No such file or directory [error 53]
// The result is then the error number a normal run's report would give for
// that failure, except that a missing file is not created: 53 (File not
// found), and 76 (Path not found) for a missing directory.
int listHost(platform::FileSystem& files, const Write& out, const Write& err,
             ListOptions options = {});

}  // namespace qwk::listing
