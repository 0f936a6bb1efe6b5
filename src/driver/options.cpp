#include "options.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "qwk/version.h"

namespace qwk::driver {

namespace {

// What an argument typed exactly as one of these does.
enum class Exact { help, version, list, dryRun, undo, end };

constexpr std::pair<std::string_view, Exact> kExactOptions[] = {
    {"--help", Exact::help},      {"-h", Exact::help},           {"-?", Exact::help},
    {"/?", Exact::help},          {"--version", Exact::version}, {"--list", Exact::list},
    {"--dry-run", Exact::dryRun}, {"--undo", Exact::undo},       {"--", Exact::end},
};

// The names a person types for each option: its own, and those reached for
// instead. A new option adds its name here and its exact form above.
constexpr std::pair<std::string_view, std::string_view> kOptionNames[] = {
    {"list", "--list"},       {"dry-run", "--dry-run"}, {"help", "--help"},
    {"version", "--version"}, {"dryrun", "--dry-run"},  {"dry_run", "--dry-run"},
    {"preview", "--dry-run"}, {"undo", "--undo"},
};

// The short forms of help and version as other programs have them. -v is
// no version here, since it means "verbose" to many programs: it is refused,
// naming --version.
constexpr std::pair<std::string_view, std::string_view> kShortForms[] = {
    {"-h", "--help"}, {"/h", "--help"}, {"-?", "--help"}, {"/?", "--help"}, {"-v", "--version"},
};

// The length in bytes of the dash or slash that `text` begins with: '-',
// '/', and in UTF-8 the dashes U+2010 to U+2015, the minus sign U+2212, the
// small hyphen-minus U+FE63 and the fullwidth hyphen-minus U+FF0D, as text
// pasted from a web page or typed with another keyboard layout has them.
// 0 for anything else.
std::size_t dashLength(std::string_view text) {
  if (text.starts_with('-') || text.starts_with('/')) return 1;
  constexpr std::string_view kDashes[] = {"\u2010", "\u2011", "\u2012", "\u2013", "\u2014",
                                          "\u2015", "\u2212", "\uFE63", "\uFF0D"};
  for (std::string_view dash : kDashes)
    if (text.starts_with(dash)) return dash.size();
  return 0;
}

// The characters of `text`, read as UTF-8, so that a slip of one letter is
// one character however many bytes it takes. A byte that begins no
// sequence of the right length stands for itself.
std::u32string characters(std::string_view text) {
  std::u32string result;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = byte(i) >= 0xF0 ? 4 : byte(i) >= 0xE0 ? 3 : byte(i) >= 0xC0 ? 2 : 1;
    char32_t code = byte(i) & (0xFF >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
        length = 1;
        code = byte(i);
        break;
      }
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    result += code;
    i += length;
  }
  return result;
}

// Whether one character added, dropped or changed, or two neighbours
// swapped, makes `text` into `name`.
bool oneEditApart(std::u32string_view text, std::u32string_view name) {
  if (text.size() > name.size()) std::swap(text, name);
  if (name.size() - text.size() > 1) return false;
  std::size_t i = 0;
  while (i < text.size() && text[i] == name[i]) ++i;
  if (text.size() < name.size()) return text.substr(i) == name.substr(i + 1);
  if (i + 1 < text.size() && text[i] == name[i + 1] && text[i + 1] == name[i] &&
      text.substr(i + 2) == name.substr(i + 2))
    return true;
  return i == text.size() || text.substr(i + 1) == name.substr(i + 1);
}

// The argument as the test for an attempt reads it: without the blanks
// around it and one CR at its end (a CR LF batch file leaves one on its
// last argument), in lower case.
std::string forTheTest(std::string_view argument) {
  constexpr std::string_view kBlanks = " \t";
  auto trimEnd = [&] {
    argument.remove_suffix(argument.size() - (argument.find_last_not_of(kBlanks) + 1));
  };
  argument.remove_prefix(std::min(argument.find_first_not_of(kBlanks), argument.size()));
  trimEnd();
  if (argument.ends_with('\r')) {
    argument.remove_suffix(1);
    trimEnd();
  }
  std::string text(argument);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The option that an argument which is not exactly one is an attempt at, as
// "--list"; empty when it is none. An attempt is an option's name, alone or
// behind any run of dashes and slashes; a name of four or more letters with
// a slip of one letter behind such a run; or a short form of help or
// version.
std::string_view attemptedOption(std::string_view argument) {
  const std::string text = forTheTest(argument);
  for (auto [form, option] : kShortForms)
    if (text == form) return option;
  std::string_view name = text;
  while (std::size_t dash = dashLength(name)) name.remove_prefix(dash);
  const bool behindADash = name.size() < text.size();
  for (auto [option, meant] : kOptionNames)
    if (name == option) return meant;
  if (!behindADash) return {};
  const std::u32string typed = characters(name);
  for (auto [option, meant] : kOptionNames)
    if (option.size() >= 4 && oneEditApart(typed, characters(option))) return meant;
  return {};
}

}  // namespace

Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool help = false;
  bool version = false;
  bool list = false;
  bool undo = false;
  bool optionsEnded = false;
  for (const auto& argument : arguments) {
    if (optionsEnded) {
      options.rest.push_back(argument);
      continue;
    }
    const auto* exact = std::find_if(std::begin(kExactOptions), std::end(kExactOptions),
                                     [&](const auto& option) { return option.first == argument; });
    if (exact != std::end(kExactOptions)) {
      switch (exact->second) {
        case Exact::help: help = true; break;
        case Exact::version: version = true; break;
        case Exact::list: list = true; break;
        case Exact::dryRun: options.dryRun = true; break;
        case Exact::undo: undo = true; break;
        case Exact::end: optionsEnded = true; break;
      }
    } else if (std::string_view meant = attemptedOption(argument);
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
  else if (list && (options.dryRun || undo)) {
    options.action = Action::twoModes;
    options.together = undo ? "--undo" : "--dry-run";
  } else if (list) options.action = Action::list;
  else if (undo) options.action = Action::undo;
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
         "  /N           renumber every member database from 1 (\"/N\" counts anywhere,\n"
         "               any case, in a path too): offline readers and QWK networks\n"
         "               then file replies under the wrong conference\n"
         "  --dry-run    go through the run and show what it would do, writing nothing\n"
         "  --list       list every database and what a run would do (with /N: a\n"
         "               renumbering run), and the numbers' problems; writes nothing\n"
         "  --undo       take back the last run on this board (with --dry-run: show how)\n"
         "  --help       this text (also -h, -? and /?)\n"
         "  --version    the program's version and licence\n"
         "  --           ends the options: every argument after it is read as on DOS\n"
         "\n"
         "Anything that looks like an option but is not one exactly (/list, help,\n"
         "-dryrun, -lsit, -H, -v, a pasted dash, a CR) is refused, opening nothing;\n"
         "every other argument is read as on DOS (-N, -x /N).\n"
         "Before running it on a board: back up database.cfg, then --list, then\n"
         "--dry-run. The manual: " +
         std::string(manual) + ".\n";
}

std::string versionText() {
  return "qwkassign " QWK_VERSION
         "\n"
         "Copyright (c) 2026 the qwkassign developers\n"
         "Free software under the MIT licence.\n";
}

}  // namespace qwk::driver
