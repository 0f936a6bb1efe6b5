#pragma once
// The options the program takes beyond the DOS command line. Each is decided
// before any file is opened: a request for help, or a mistyped option, must
// never run the numbering. Every other argument keeps the DOS rule (joined
// into the command tail, "/N" anywhere selects renumbering).

#include <string>
#include <string_view>
#include <vector>

namespace qwk::driver {

enum class Action {
  number,     // the run itself (with --dry-run: its preview)
  help,       // --help, -h, -? or /?
  version,    // --version
  list,       // --list: the report of the files as they stand
  badOption,  // an argument beginning with "--" that is none of these
};

struct Options {
  Action action = Action::number;
  bool dryRun = false;
  std::string badOption;           // for badOption
  std::vector<std::string> rest;   // the arguments that are not options
};

Options parseOptions(const std::vector<std::string>& arguments);

// The usage text for --help, ending with where the manual is (`manual`),
// and the lines for --version.
std::string usageText(std::string_view manual);
std::string versionText();

}  // namespace qwk::driver
