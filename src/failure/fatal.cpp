#include "failure/fatal.h"

namespace qwk::failure {

void raiseFatal(std::uint8_t errorNumber) { throw FatalError{errorNumber}; }

}  // namespace qwk::failure
