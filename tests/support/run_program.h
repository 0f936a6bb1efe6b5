#pragma once
// Runs the built qwkassign in a directory, with standard input from
// /dev/null and standard output into a file, and gives back what it wrote.

#include <filesystem>
#include <string>
#include <vector>

namespace qwk::test {

struct ProgramRun {
  int exitStatus = -1;   // -1 when it did not exit normally
  std::string output;    // everything written to standard output
  std::string errors;    // everything written to standard error
};

ProgramRun runProgram(const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments = {});

// The redirected log with the banner's date and time replaced by
// "MM-DD-YYYY" and "HH:MM:SS", so it can be compared byte for byte.
std::string maskDateAndTime(std::string log);

}  // namespace qwk::test
