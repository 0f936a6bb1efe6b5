#pragma once
// Standard output or error sent into one of the host files (qwkassign >>
// database.cfg) would put the log, the listing or the program's lines into
// the board's own file. It is found before anything is written, by the file
// each stream leads to, whatever name it was given by (a DOS name, a hard
// link).

#include <optional>
#include <string>

#include "platform/platform.h"

namespace qwk::driver {

struct StreamIntoHostFile {
  std::string line;  // for standard error, saying which stream and file
  bool outputIsHost = false;
  bool errorIsHost = false;
};

// Nothing when neither stream leads into a host file, or when that cannot be
// told (the run then meets the directory's failure at its own step).
std::optional<StreamIntoHostFile> findStreamIntoHostFile(platform::Platform& platform);

}  // namespace qwk::driver
