#pragma once
// The run a listing forecasts: numbering's own pass, run over a view of the
// host image that keeps what it writes, and what the listing keeps of the
// outcomes the pass reports. Nothing is kept for each database: what the run
// leaves in a record is read back through the view, and the rest is kept by
// number or by identifier.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "host_image.h"
#include "numbering/host_files.h"
#include "numbering/passes.h"

namespace qwk::listing {

struct ListedRun {
  numbering::Mode mode = numbering::Mode::assignMissing;
  // The highest number in use before the run, never below 1, and the first
  // record that holds it.
  std::int32_t highest = 1;
  std::uint32_t highestRecord = 0;
  // The first number the run hands out, and the one after the last: the
  // number it needs where it stops. Both are the first number it would
  // hand out when it hands out none.
  std::int64_t firstNumber = 1;
  std::int64_t nextNumber = 1;
  // Every number the run gives, with its record: by record, and each
  // record's in the order given. Each number is given once at the most, so
  // there are never more of them than numbers up to 32767.
  struct Given {
    std::uint32_t record;
    std::int16_t number;
  };
  std::vector<Given> given;
  // For each identifier, the last record of it that the run reached (0 for
  // none). A turn walks every record of its group's identifier in record
  // order, and the run stops only at an overflow, so a record was reached
  // when a record of its identifier at or after it was.
  std::array<std::uint32_t, 256> lastReached{};
  // Where the run stops with Overflow, and the number it needs there.
  struct Stop {
    std::uint32_t record = 0;
    std::int64_t needed = 0;
    // The members the walk would still have come to, each counted once:
    // the run leaves them as they are then.
    std::uint32_t laterMembers = 0;
  };
  std::optional<Stop> stop;

  bool reached(std::uint32_t record, std::uint8_t id) const { return record <= lastReached[id]; }
};

// Runs the pass of `mode` over `host`, the files of the image open through
// the view, and gathers its outcomes.
ListedRun runOver(numbering::HostFiles& host, const HostImage& image, numbering::Mode mode);

}  // namespace qwk::listing
