#include "options.h"

#include <string_view>

#include "qwk/version.h"

namespace qwk::driver {

namespace {

constexpr std::string_view kOptionNames[] = {"list", "dry-run", "help", "version"};

// A typographic dash at the start of `text` (U+2010 to U+2015 and the minus
// sign U+2212, in UTF-8): its length in bytes, or 0.
std::size_t dashLength(std::string_view text) {
  if (text.size() < 3 || text[0] != '\xE2') return 0;
  auto second = static_cast<unsigned char>(text[1]);
  auto third = static_cast<unsigned char>(text[2]);
  if (second == 0x80 && third >= 0x90 && third <= 0x95) return 3;
  if (second == 0x88 && third == 0x92) return 3;
  return 0;
}

bool sameLetters(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// The option `word` names in any case, as "--list"; empty when it names none.
std::string optionNamed(std::string_view word) {
  for (std::string_view name : kOptionNames)
    if (sameLetters(word, name)) return "--" + std::string(name);
  return {};
}

// The option an argument that is not one was meant to be: a name behind one
// ASCII hyphen, behind one or two typographic dashes, or behind "--" in
// another case. Empty when the argument is no near miss.
std::string nearMiss(std::string_view argument) {
  if (argument.starts_with("--")) return optionNamed(argument.substr(2));
  if (std::size_t dash = dashLength(argument)) {
    argument.remove_prefix(dash);
    argument.remove_prefix(dashLength(argument));
    return optionNamed(argument);
  }
  if (argument.starts_with('-')) return optionNamed(argument.substr(1));
  return {};
}

}  // namespace

Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool help = false;
  bool version = false;
  bool list = false;
  bool optionsEnded = false;
  for (const auto& argument : arguments) {
    if (optionsEnded) {
      options.rest.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--dry-run") {
      options.dryRun = true;
    } else if (argument == "--list") {
      list = true;
    } else if (std::string meant = nearMiss(argument);
               !meant.empty() || argument.starts_with("--")) {
      if (options.badOption.empty()) {
        options.badOption = argument;
        options.meant = meant;
      }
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
         "       qwkassign --list [/N]\n"
         "\n"
         "Gives the message databases of the board their QWK conference numbers.\n"
         "It works on dbgroup.cfg and database.cfg in the CURRENT directory: run it\n"
         "in the board's home directory. It takes no directory argument.\n"
         "\n"
         "  (no option)  keep every QWK number in use, number the databases without one\n"
         "  /N           renumber every member database from 1; \"/N\" anywhere on the\n"
         "               command line counts, in either case, inside a path too\n"
         "  --dry-run    go through the run and show what it would do, writing nothing\n"
         "  --list       list every database and what a run would do (with /N: a\n"
         "               renumbering run), and check the numbers for duplicates and\n"
         "               other problems; writes nothing\n"
         "  --help       this text (also -h, -? and /?)\n"
         "  --version    the program's version and licence\n"
         "  --           ends the options: every argument after it is read as on DOS\n"
         "\n"
         "An option name behind one hyphen (-list) or behind a dash pasted from a web\n"
         "page is refused like any unknown --option; every other argument is read as\n"
         "on DOS (-N, -x /N).\n"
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
