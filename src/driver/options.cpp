#include "options.h"

#include "qwk/version.h"

namespace qwk::driver {

Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool help = false;
  bool version = false;
  bool list = false;
  for (const auto& argument : arguments) {
    if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--dry-run") {
      options.dryRun = true;
    } else if (argument == "--list") {
      list = true;
    } else if (argument.starts_with("--")) {
      if (options.badOption.empty()) options.badOption = argument;
    } else {
      options.rest.push_back(argument);
    }
  }
  // Help wins over everything, so that asking for it is always safe.
  if (help) options.action = Action::help;
  else if (version) options.action = Action::version;
  else if (!options.badOption.empty()) options.action = Action::badOption;
  else if (list) options.action = Action::list;
  return options;
}

std::string usageText(std::string_view manual) {
  return "Usage: qwkassign [/N] [--dry-run]\n"
         "       qwkassign --list\n"
         "\n"
         "Gives the message databases of the board their QWK conference numbers.\n"
         "It works on dbgroup.cfg and database.cfg in the CURRENT directory: run it\n"
         "in the board's home directory. It takes no directory argument.\n"
         "\n"
         "  (no option)  keep every QWK number in use, number the databases without one\n"
         "  /N           renumber every member database from 1; \"/N\" anywhere on the\n"
         "               command line counts, in either case, inside a path too\n"
         "  --dry-run    go through the run and show what it would do, writing nothing\n"
         "  --list       list every database and what a run would do, and check the\n"
         "               numbers for duplicates and other problems; writes nothing\n"
         "  --help       this text (also -h, -? and /?)\n"
         "  --version    the program's version and licence\n"
         "\n"
         "Before running it on a board: back up database.cfg, then --list, then\n"
         "--dry-run. The manual: " +
         std::string(manual) + ".\n";
}

std::string versionText() {
  return "qwkassign " QWK_VERSION "\n"
         "Copyright (c) 2026 the qwkassign developers\n"
         "Free software under the MIT licence.\n";
}

}  // namespace qwk::driver
