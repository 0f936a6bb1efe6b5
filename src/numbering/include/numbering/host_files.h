#pragma once
// The run's two host files: their names, their record lengths and the
// record files open on them. Whatever is still open when they go is given
// back quietly; closeOpen closes it and says when that fails.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "recordfile/record_file.h"

namespace qwk::numbering {

enum class HostFile { groups, databases };

class HostFiles {
 public:
  explicit HostFiles(platform::FileSystem& files)
      : files_(&files), groups_(files), databases_(files) {}

  static std::string_view nameOf(HostFile file);
  static std::uint16_t recordLengthOf(HostFile file);

  // The file's name as recordfile::findName finds it, so that both names
  // can be found before either file is opened (or created).
  recordfile::FoundName find(HostFile file) const;
  // Both files' entries from one reading of the directory, for the finds
  // that follow at once; and a find with the file's entries from there
  // (read afresh when the listing could not be made).
  std::vector<platform::NameMatches> listBoth() const;
  recordfile::FoundName find(HostFile file, const std::vector<platform::NameMatches>& listed) const;
  // A file missing where its companion was found is to be made in the
  // companion's case, so that a DOS emulator that lists the directory in
  // its own way sees the new file as the one DOS asks for: DBGROUP.CFG
  // beside DATABASE.CFG. Beside a name that is not all upper case, and
  // when neither is there, it is made as named (dbgroup.cfg).
  static void nameMissingLikeFound(recordfile::FoundName& groups, recordfile::FoundName& databases);
  // For reading and writing, a missing file created; or for reading only.
  void open(HostFile file, const recordfile::FoundName& name);
  void openForReading(HostFile file, const recordfile::FoundName& name);

  recordfile::RecordFile& groups() { return groups_; }
  recordfile::RecordFile& databases() { return databases_; }

  // Closes each file still open, the database file first. A failure is
  // raised as RecordFile::close raises it, that file closed all the same,
  // so that calling this again closes the rest.
  void closeOpen();

 private:
  recordfile::RecordFile& file(HostFile file) {
    return file == HostFile::groups ? groups_ : databases_;
  }

  platform::FileSystem* files_;
  recordfile::RecordFile groups_;
  recordfile::RecordFile databases_;
};

}  // namespace qwk::numbering
