/*
 * Compares the identity of the file behind each standard stream with those of the host files in
 * the current directory, and words the refusal when one matches. The comparison is by identity, so
 * the names serve only to find the files and to tell the user which one was hit.
 */
#include "host_streams.h"

#include <utility>
#include <vector>

#include "failure/error_line.h"
#include "failure/fatal.h"
#include "numbering/host_records.h"

namespace qwk::driver {

namespace {

using platform::FileIdentity;
using platform::StandardStream;

// Every entry that answers to a host file's name, as an opening would find
// it, with the file it leads to.
std::vector<std::pair<std::string, FileIdentity>> hostFiles(platform::FileSystem& files) {
  std::vector<std::pair<std::string, FileIdentity>> found;
  if (!files.holdCurrentDirectory()) return found;
  const std::string names[] = {std::string(numbering::kGroupFileName),
                               std::string(numbering::kDatabaseFileName)};
  std::vector<platform::NameMatches> listed = files.entriesNamed(names);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // Where the directory could not be searched for a name, the plain name is tried instead. This
    // relies on the results coming in the order of the names asked for.
    if (!listed[i].searched) listed[i].entries = {names[i]};
    for (const auto& entry : listed[i].entries)
      if (auto identity = files.identityOf(entry)) found.emplace_back(entry, *identity);
  }
  return found;
}

}  // namespace

std::optional<StreamIntoHostFile> findStreamIntoHostFile(platform::Platform& platform) {
  const auto output = platform.streamIdentity(StandardStream::output);
  const auto error = platform.streamIdentity(StandardStream::error);
  // With neither stream's identity known there is nothing to compare, and the directory is not
  // even held.
  if (!output && !error) return std::nullopt;
  StreamIntoHostFile found;
  std::string stream;
  std::string file;
  for (const auto& [name, identity] : hostFiles(platform.files())) {
    // A stream without an identity equals none. Both flags may be set, but the line names only the
    // first match: with both streams in one file, that is standard output.
    if (output == identity && !found.outputIsHost) {
      found.outputIsHost = true;
      if (stream.empty()) stream = "standard output", file = name;
    }
    if (error == identity && !found.errorIsHost) {
      found.errorIsHost = true;
      if (stream.empty()) stream = "standard error", file = name;
    }
  }
  if (stream.empty()) return std::nullopt;
  found.line = failure::failureLine(
      stream + " is " + file +
          ", which is one of the board's files, so the program stops before writing anything; "
          "send " +
          stream + " to another file and run it again",
      failure::kPathFileAccessError);
  return found;
}

}  // namespace qwk::driver
