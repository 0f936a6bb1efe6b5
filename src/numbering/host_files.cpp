/*
 * Picks name, record length and record file by the same HostFile value, so that a file is opened
 * with its own length. A value other than groups counts as the database file.
 */
#include "numbering/host_files.h"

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

// The parameter is not called file because that would hide the member function file() used here.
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
