// Memory running out at every point of a run, again and again: the built
// program with a preloaded library that refuses its memory requests from a
// chosen one on (every one after it, or three in a row, or every one after
// it with the process's very first request refused too, which leaves the
// C++ library without its own reserve for exceptions). Whichever request
// fails, the run ends with a status of its own, never by a signal, and a
// run that ends with error 7 has shown its report, in the log or on the
// terminal, whatever became of its line on standard error.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_files.h"
#include "support/report_line.h"
#include "support/run_program.h"
#include "support/sample_host.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;

struct SweepCase {
  std::string name;
  std::string arguments;
  bool onTerminal = false;        // standard output and error on a terminal, drawn on
  bool withoutGroupFile = false;  // dbgroup.cfg missing, so the run makes one
  int normalStatus = 0;           // when no request fails
  // --list reports a failure in its line on standard error, not in a report
  // of the run's form (unless memory runs out before the listing begins).
  bool reportsOnStandardError = false;
};

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

// The text a terminal shows of `bytes`, without its control sequences.
std::string shownText(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      text += bytes[i];
      continue;
    }
    if (++i >= bytes.size()) break;
    if (bytes[i] == '[') {
      // Parameters and intermediates up to the final byte.
      while (++i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e)) {}
    } else if (bytes[i] == '(' || bytes[i] == ')') {
      ++i;  // a character set's designation
    }
  }
  return text;
}

class FailedAllocations : public ::testing::TestWithParam<SweepCase> {
 protected:
  // A run in a fresh copy of the host, with `environment` for the program.
  test::ProgramRun run(const std::string& environment) {
    const SweepCase& sweep = GetParam();
    for (const auto& entry : fs::directory_iterator(host_.path())) fs::remove(entry.path());
    const test::SampleHost sample = test::sampleHost();
    if (sweep.withoutGroupFile) test::writeFile(host_ / "database.cfg", sample.databases);
    else test::writeHost(host_.path(), sample);
    const std::string script = "TERM=xterm LD_PRELOAD='" QWK_FAILING_ALLOCATIONS "' " +
                               environment + " exec \"$QWK_PROGRAM\" " + sweep.arguments;
    return sweep.onTerminal ? test::runInShellOnTerminal(host_.path(), script)
                            : test::runInShell(host_.path(), script);
  }

  // How many memory requests a run makes when none fails.
  long requestsMade() {
    const fs::path count = counts_ / "requests";
    auto whole = run("QWK_COUNT_ALLOCATIONS='" + count.string() + "'");
    EXPECT_EQ(whole.exitStatus, GetParam().normalStatus) << whole.output << whole.errors;
    std::ifstream in(count);
    long requests = 0;
    in >> requests;
    return requests;
  }

  test::TempDir host_;
  test::TempDir counts_;
};

TEST_P(FailedAllocations, EndInTheRunsStatusAndErrorSevenShowsItsReport) {
  const long requests = requestsMade();
  ASSERT_GT(requests, 0) << "the preloaded library counted nothing";
  const std::string report = test::reportLine("Out of memory", "");
  std::vector<std::string> wrong;
  int outOfMemory = 0;
  for (long first = 1; first <= requests + 1; ++first) {
    const std::string from = std::to_string(first);
    for (const std::string& schedule : {from, from + ",3", "1,1+" + from}) {
      auto ended = run("QWK_FAIL_ALLOCATIONS=" + schedule);
      const bool reported = shownText(ended.output).find(report) != std::string::npos ||
                            (GetParam().reportsOnStandardError &&
                             ended.errors.ends_with("Out of memory [error 7]\n"));
      if (ended.exitStatus < 0 || ended.exitStatus >= 128)
        wrong.push_back(schedule + ": status " + std::to_string(ended.exitStatus));
      else if (ended.exitStatus == 7 && !reported)
        wrong.push_back(schedule + ": status 7 without its report");
      if (ended.exitStatus == 7) ++outOfMemory;
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>{}) << "of " << requests << " requests";
  EXPECT_GT(outOfMemory, 0) << "no refused request made the run end with error 7";
}

INSTANTIATE_TEST_SUITE_P(Runs, FailedAllocations,
                         ::testing::Values(SweepCase{"Renumbering", "/N"},
                                           SweepCase{"Assigning", ""},
                                           SweepCase{"Preview", "--dry-run /N"},
                                           SweepCase{"Listing", "--list", false, false, 1, true},
                                           SweepCase{"CreatingTheGroupFile", "", false, true},
                                           SweepCase{"RenumberingOnATerminal", "/N", true},
                                           SweepCase{"PreviewOnATerminal", "--dry-run", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qwk
