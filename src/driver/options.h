#pragma once
// The program's own options, each decided before any file is opened: a
// request for help or a mistyped option must never run the numbering. A
// mistyped option is any other "--" argument, or an option name (any case)
// behind one hyphen or one or two typographic dashes, as pasted text has
// them. Every other argument goes into the command tail unchanged, since old
// batch files pass tails such as "-N" or "-x /N". "--" ends the options and
// stays out of the tail, which cannot change the mode: the arguments are
// joined with a blank, so no "/N" spans two of them.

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
