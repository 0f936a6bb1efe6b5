#pragma once
// The text of a listing: a line per database under a header, the findings,
// what the run would hand out, and the totals, made from what the run over
// the listing's view did and left.

#include <cstddef>

#include "host_image.h"
#include "listed_run.h"
#include "listing/listing.h"
#include "recordfile/record_file.h"

namespace qwk::listing {

// Writes the report to `out` as it is made, in pieces of whole lines, and
// gives the number of findings. `asLeft` is database.cfg open through the
// view, holding what the run left in it. `utf8`: names as code page 437
// glyphs in UTF-8, otherwise as printable ASCII stand-ins.
std::size_t writeListing(const HostImage& host, const ListedRun& run,
                         recordfile::RecordFile& asLeft, bool utf8, const Write& out);

}  // namespace qwk::listing
