#pragma once
// The program's own options, each decided before any file is opened: a
// request for help or an attempt at an option must never run the numbering.
// An argument that is not exactly an option is refused when it begins with
// "--", or when a person would read it as an attempt at one: an option's
// name alone or behind any run of dashes and slashes (pasted dashes too),
// with a slip of one letter behind such a run, or a short form of help or
// version, in any case and with blanks or a CR around it (options.cpp
// holds the rule). Every other argument goes into the command tail
// unchanged, since old batch files pass tails such as "-N" or "-x /N". "--"
// ends the options and stays out of the tail, which cannot change the mode:
// the arguments are joined with a blank, so no "/N" spans two of them.

#include <string>
#include <string_view>
#include <vector>

namespace qwk::driver {

enum class Action {
  number,     // the run itself (with --dry-run: its preview)
  help,       // --help, -h, -? or /?
  version,    // --version
  list,       // --list: the report of the files as they stand
  badOption,  // an unknown "--" argument, or an attempt at an option
  twoModes,   // --list with --dry-run or --undo: the listing runs nothing else
  undo,       // --undo: take back the last run (with --dry-run: its preview)
};

struct Options {
  Action action = Action::number;
  bool dryRun = false;
  std::string badOption;          // for badOption, as typed
  std::string meant;              // for an attempt: the option meant, "--list"
  std::string together;           // for twoModes: the option given with --list
  std::vector<std::string> rest;  // the arguments that are not options
};

Options parseOptions(const std::vector<std::string>& arguments);

// The usage text for --help, ending with where the manual is (`manual`),
// and the lines for --version.
std::string usageText(std::string_view manual);
std::string versionText();

}  // namespace qwk::driver
