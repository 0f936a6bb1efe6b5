/*
 * Finds, opens and closes the host's group and database files under their fixed names and record
 * lengths. Names are looked up first, singly or from one shared directory listing.
 * nameMissingLikeFound may then change the path a missing file is to be created under, so it has
 * to run before open is given that name.
 */
#include "numbering/host_files.h"

#include <algorithm>
#include <string>

#include "numbering/host_records.h"

namespace qwk::numbering {

std::string_view HostFiles::nameOf(HostFile file) {
  return file == HostFile::groups ? kGroupFileName : kDatabaseFileName;
}

std::uint16_t HostFiles::recordLengthOf(HostFile file) {
  return file == HostFile::groups ? kGroupRecordLength : kDatabaseRecordLength;
}

recordfile::FoundName HostFiles::find(HostFile file) const {
  return recordfile::findName(*files_, nameOf(file));
}

std::vector<platform::NameMatches> HostFiles::listBoth() const {
  // find takes its entry by this position: groups at 0, databases at 1.
  const std::string names[] = {std::string(kGroupFileName), std::string(kDatabaseFileName)};
  return recordfile::listNames(*files_, names);
}

recordfile::FoundName HostFiles::find(HostFile file,
                                      const std::vector<platform::NameMatches>& listed) const {
  if (listed.empty()) return find(file);
  return recordfile::findName(*files_, nameOf(file), listed[file == HostFile::groups ? 0 : 1]);
}

namespace {

// Letters, and none of them lower case.
bool inUpperCase(std::string_view name) {
  // Digits and dots are ignored, so DATABASE.CFG passes and Database.cfg does not.
  return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
         std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

void nameLike(recordfile::FoundName& missing, const recordfile::FoundName& companion) {
  using Lookup = recordfile::FoundName::Lookup;
  if (missing.lookup != Lookup::missing || companion.lookup != Lookup::found ||
      !inUpperCase(companion.path))
    return;
  std::string upper = missing.given;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Only the path changes; lookup stays missing, so the file still counts as one to create.
  missing.path = std::move(upper);
}

}  // namespace

void HostFiles::nameMissingLikeFound(recordfile::FoundName& groups,
                                     recordfile::FoundName& databases) {
  nameLike(groups, databases);
  // At most one of these two calls acts, since each needs one name missing and the other found.
  nameLike(databases, groups);
}

void HostFiles::open(HostFile which, const recordfile::FoundName& name) {
  file(which).open(name, recordLengthOf(which));
}

void HostFiles::openForReading(HostFile which, const recordfile::FoundName& name) {
  file(which).openForReading(name, recordLengthOf(which));
}

void HostFiles::closeOpen() {
  databases_.close();
  groups_.close();
}

}  // namespace qwk::numbering
