/*
 * Throws each failure by value; an empty detail leaves the wording to whoever catches it.
 */
#include "failure/fatal.h"

#include <utility>

namespace qwk::failure {

void raiseFatal(std::uint8_t errorNumber) { throw FatalError{errorNumber, {}}; }

void raiseFatal(std::uint8_t errorNumber, std::string detail) {
  throw FatalError{errorNumber, std::move(detail)};
}

}  // namespace qwk::failure
