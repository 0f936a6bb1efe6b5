// Host file names on Windows: its file systems already find a name whatever
// the case of its letters, as DOS did, so the name is opened as given and
// the system finds the file. (A folder made case-sensitive for Linux tools
// is the exception; nothing is done for it.)

#include "host_services.h"

namespace qwk::platform {

NameMatches HostFileSystem::entriesNamed(const std::string&) { return {}; }

}  // namespace qwk::platform
