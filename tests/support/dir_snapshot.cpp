/*
 * Walks a directory tree recursively into one map of text lines, whose sorted keys keep the
 * unspecified order of directory iteration from making two snapshots differ.
 */
#include "support/dir_snapshot.h"

#include <sys/stat.h>

#include <cstdint>
#include <sstream>

#include "support/host_files.h"

namespace qwk::test {

namespace fs = std::filesystem;

namespace {

void snapshotInto(const fs::path& dir, const fs::path& top,
                  std::map<std::string, std::string>& entries) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    // lstat describes a link itself, so a link to a directory fails S_ISDIR below and cannot lead
    // the walk into a cycle.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::ostringstream text;
    text << "mode " << std::oct << info.st_mode << std::dec << ", modified " << info.st_mtim.tv_sec
         << "." << info.st_mtim.tv_nsec;
    if (S_ISLNK(info.st_mode)) {
      text << ", link to " << fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      Bytes bytes = readFile(entry.path());
      std::uint64_t digest = 14695981039346656037u;  // FNV-1a
      // The product wraps modulo 2^64; an empty file keeps the starting value.
      for (std::uint8_t byte : bytes) digest = (digest ^ byte) * 1099511628211u;
      text << ", " << bytes.size() << " bytes, digest " << std::hex << digest;
    }
    // Relative to top, not dir, so names in different subfolders stay distinct: with top /t,
    // /t/a/b becomes a/b.
    entries[entry.path().lexically_relative(top).string()] = text.str();
    if (S_ISDIR(info.st_mode)) snapshotInto(entry.path(), top, entries);
  }
}

}  // namespace

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  snapshotInto(dir, dir, entries);
  return entries;
}

}  // namespace qwk::test
