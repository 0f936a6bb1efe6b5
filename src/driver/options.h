#pragma once
// The options the program takes beyond the DOS command line. Each is decided
// before any file is opened: a request for help, or a mistyped option, must
// never run the numbering. A mistyped option is any other argument that
// begins with "--", or one of the option names (any case) behind one ASCII
// hyphen or behind one or two typographic dashes, as text pasted from a web
// page has them. Every other argument keeps the DOS rule (joined into the
// command tail, "/N" anywhere selects renumbering): "-N", "-n" or "-x /N"
// are tails old batch files may pass. "--" ends the options: every argument
// after it is a DOS argument. The "--" itself is left out of the tail; that
// cannot change the mode, since the arguments are joined with a blank and
// no "/N" spans two of them.

#include <string>
#include <string_view>
#include <vector>

namespace qwk::driver {

enum class Action {
  number,     // the run itself (with --dry-run: its preview)
  help,       // --help, -h, -? or /?
  version,    // --version
  list,       // --list: the report of the files as they stand
  badOption,  // an unknown "--" argument, or a near miss of an option
};

struct Options {
  Action action = Action::number;
  bool dryRun = false;
  std::string badOption;           // for badOption, as typed
  std::string meant;               // for a near miss: the option meant, "--list"
  std::vector<std::string> rest;   // the arguments that are not options
};

Options parseOptions(const std::vector<std::string>& arguments);

// The usage text for --help, ending with where the manual is (`manual`),
// and the lines for --version.
std::string usageText(std::string_view manual);
std::string versionText();

}  // namespace qwk::driver
